#include "analyses/complexity_churn/complexity_churn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "analyzer/analyzer.h"
#include "support/repo.h"
#include "support/results.h"
#include "support/run_analysis.h"

namespace kestrova::analyzer {
namespace {

using ::testing::ElementsAre;
using testing::TestRepo;

std::vector<ComplexityChurnItem> Items(const Result& r) {
  return testing::ListItems<ComplexityChurnItem>(r);
}

std::vector<std::string> Paths(const Result& r) {
  return testing::ListPaths<ComplexityChurnItem>(r);
}

int64_t Count(const Result& r, const std::string& key) {
  return testing::SummaryCount(r, key);
}

Expected<Result> RunCC(const std::string& dir, int64_t months = 12, int64_t cap = 50,
                       std::vector<std::string> exts = DefaultFileExtensions()) {
  return testing::RunAnalysis("complexity_churn", Context::Background(), git::Git(dir), months, cap, 50000, exts);
}

const ComplexityChurnItem* Find(const std::vector<ComplexityChurnItem>& items, const std::string& path) {
  for (const auto& i : items) {
    if (i.Filepath == path) return &i;
  }
  return nullptr;
}

TEST(ComplexityChurn, LineCountsAreNewlineBytes) {
  struct Case {
    std::string name;
    std::string content;
    int64_t lines;
  };
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\n";  // spans many 8192-byte blocks
  std::vector<Case> cases{
      {"empty.php", "", 0},
      {"no_final_newline.php", "a\nb\nc", 2},
      {"final_newline.php", "a\nb\nc\n", 3},
      {"crlf.php", "a\r\nb\r\n", 2},
      {"only_cr.php", "a\rb\r", 0},
      {"blank_lines.php", "\n\n\n\n", 4},
      {"big.php", big, 20000},
      {"exact_block.php", std::string(8191, 'x') + "\n", 1},
  };
  TestRepo repo;
  std::map<std::string, std::string> files;
  for (const auto& c : cases) files[c.name] = c.content;
  repo.CommitFiles(files, "add", {}, 2);

  auto r = RunCC(repo.Path());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Name, "complexity_churn");
  auto items = Items(*r);
  for (const auto& c : cases) {
    const auto* it = Find(items, c.name);
    ASSERT_NE(it, nullptr) << c.name;
    EXPECT_EQ(it->LineCount, c.lines) << c.name;
    EXPECT_EQ(it->ChurnCount, 1) << c.name;
    EXPECT_EQ(it->Score, c.lines) << c.name;
  }
  // Zero scores are still listed, last, in log order.
  ASSERT_EQ(items.size(), cases.size());
  EXPECT_EQ(items[items.size() - 2].Filepath, "empty.php");
  EXPECT_EQ(items.back().Filepath, "only_cr.php");
}

TEST(ComplexityChurn, ScoreOrderTiesAndCap) {
  TestRepo repo;
  repo.CommitFiles({{"a.py", "1\n2\n"}, {"b.py", "1\n"}, {"c.py", "1\n2\n3\n4\n"}, {"x.txt", "1\n"}}, "c1", {}, 30);
  repo.CommitFiles({{"b.py", "1\n2\n"}, {"x.txt", "1\n2\n"}}, "c2", {}, 20);
  repo.CommitFiles({{"d.py", "1\n2\n3\n4\n"}}, "c3", {}, 10);
  // Scores: d 4x1, c 4x1, b 2x2, a 2x1. d, b and c share 4; log order puts d first, then b
  // (changed at c2), then c.
  auto r = RunCC(repo.Path());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_THAT(Paths(*r), ElementsAre("d.py", "b.py", "c.py", "a.py"));
  EXPECT_EQ(Items(*r)[1].ChurnCount, 2);
  EXPECT_EQ(Items(*r)[1].LineCount, 2);
  EXPECT_EQ(Items(*r)[1].Score, 4);
  EXPECT_EQ(Count(*r, "files_considered"), 5);  // x.txt counts before the filter
  EXPECT_EQ(Count(*r, "returned"), 4);

  auto capped = RunCC(repo.Path(), 12, 2);
  ASSERT_TRUE(capped.has_value());
  EXPECT_THAT(Paths(*capped), ElementsAre("d.py", "b.py"));
  EXPECT_EQ(Count(*capped, "files_considered"), 5);
  EXPECT_EQ(Count(*capped, "returned"), 2);

  auto all = RunCC(repo.Path(), 12, -1, {});
  ASSERT_TRUE(all.has_value());
  // x.txt scores 2x2 and appears in the log before c.py.
  EXPECT_THAT(Paths(*all), ElementsAre("d.py", "b.py", "x.txt", "c.py", "a.py"));
}

TEST(ComplexityChurn, SkipsWhatIsNotARegularFile) {
  // Outside the repository: a file and a folder a committed link could lead to.
  testing::TempDir outside;
  testing::WriteFile(outside.Path() + "/passwd", "root\nuser\nnobody\n");
  std::filesystem::create_directories(outside.Path() + "/lib");
  testing::WriteFile(outside.Path() + "/lib/inner.php", "1\n2\n3\n4\n");

  TestRepo repo;
  repo.CommitFiles({{"deleted.php", "1\n"},
                    {"became_dir.php", "1\n"},
                    {"fifo.php", "1\n"},
                    {"target.txt", "1\n2\n3\n"},
                    {"lib/inner.php", "1\n"},
                    {"caf\xc3\xa9.php", "1\n2\n"}},
                   "files", {}, 5);
  ASSERT_EQ(::symlink("/dev/zero", (repo.Path() + "/zero.php").c_str()), 0);
  ASSERT_EQ(::symlink("target.txt", (repo.Path() + "/link.php").c_str()), 0);
  ASSERT_EQ(::symlink("missing.txt", (repo.Path() + "/dangling.php").c_str()), 0);
  ASSERT_EQ(::symlink((outside.Path() + "/passwd").c_str(), (repo.Path() + "/leak.php").c_str()), 0);
  repo.Commit("links", {}, 4);
  repo.Remove("deleted.php");
  repo.Commit("delete", {}, 3);
  // A tracked folder replaced by a link to one outside: lib/inner.php changed in the window, and
  // the work tree's lib/inner.php is now the outside file.
  repo.Remove("lib/inner.php");
  ASSERT_EQ(::symlink((outside.Path() + "/lib").c_str(), (repo.Path() + "/lib").c_str()), 0);
  repo.Commit("lib elsewhere", {}, 2);
  // Work tree changes after the last commit: a file replaced by a directory, one by a FIFO.
  std::filesystem::remove(repo.Path() + "/became_dir.php");
  repo.Write("became_dir.php/inner.txt", "x\n");
  std::filesystem::remove(repo.Path() + "/fifo.php");
  ASSERT_EQ(::mkfifo((repo.Path() + "/fifo.php").c_str(), 0644), 0);

  auto r = RunCC(repo.Path());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // No link is followed, to a file or through a folder, inside the repository or out of it: a link
  // has no lines of its own. The unquoted name is read from disk.
  EXPECT_THAT(Paths(*r), ElementsAre("caf\xc3\xa9.php"));
  EXPECT_EQ(Items(*r)[0].LineCount, 2);
  EXPECT_EQ(Count(*r, "files_considered"), 11);
  EXPECT_EQ(Count(*r, "returned"), 1);
}

TEST(ComplexityChurn, RepositoryPathIsJoinedAndCleaned) {
  TestRepo repo;
  repo.CommitFiles({{"src/a.go", "1\n2\n"}}, "c", {}, 1);
  auto r = RunCC(repo.Path() + "/./src/..//");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_EQ(Items(*r).size(), 1u);
  EXPECT_EQ(Items(*r)[0].LineCount, 2);
}

TEST(ComplexityChurn, EmptyWindowAndErrors) {
  TestRepo repo;
  repo.CommitFiles({{"old.php", "1\n"}}, "old", {}, 400);
  auto r = RunCC(repo.Path(), 6);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(Items(*r).empty());
  EXPECT_EQ(Count(*r, "files_considered"), 0);
  EXPECT_EQ(Count(*r, "returned"), 0);

  testing::TempDir notRepo;
  auto bad = RunCC(notRepo.Path());
  ASSERT_FALSE(bad.has_value());
  EXPECT_THAT(bad.error().Message(),
              ::testing::StartsWith("git [log --format=format:%H%x00%P%x00%an%x00%cn%x00%ce%x00%ct%x00%s%x00%B%x00 "
                                    "--since=12.months ago -z --name-status] failed: "));
}

}  // namespace
}  // namespace kestrova::analyzer
