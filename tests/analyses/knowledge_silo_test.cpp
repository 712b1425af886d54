/*
 * Checks which files the knowledge silo analysis reports when one author made most of a file's
 * commits. Each test writes a history with chosen authors and dates, runs the analysis through
 * RunKS with a twelve-month window, and compares paths, shares and summary counts. A file needs at
 * least 3 commits and a share of at least 0.7 for its main contributor. Silos are sorted by
 * falling share, and ties keep the order in which the log, newest commit first, names the files.
 * Commit dates therefore decide the expected order as much as the authors do.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyzer/analyzer.h"
#include "support/repo.h"
#include "support/results.h"
#include "support/run_analysis.h"

namespace kestrova::analyzer {
namespace {

using testing::Author;
using ::testing::ElementsAre;
using testing::TestRepo;

const Author A{"Alice", "alice@example.com"};
const Author B{"Bob", "bob@example.com"};

std::vector<SiloItem> Items(const Result& r) {
  return testing::ListItems<SiloItem>(r);
}

std::vector<std::string> Paths(const Result& r) {
  return testing::ListPaths<SiloItem>(r);
}

int64_t Count(const Result& r, const std::string& key) {
  return testing::SummaryCount(r, key);
}

Expected<Result> RunKS(const std::string& dir, int64_t cap = 50,
                       std::vector<std::string> exts = DefaultFileExtensions()) {
  return testing::RunAnalysis("knowledge_silos", Context::Background(), git::Git(dir), 12, cap, 50000, exts);
}

// The summary holds both thresholds beside files_analyzed and silos_found, and does so even when
// no commit falls in the window.
void ExpectConstants(const Result& r) {
  EXPECT_EQ(std::get<double>(r.Summary.at("concentration_threshold")), 0.7);
  EXPECT_EQ(std::get<int64_t>(r.Summary.at("min_commits")), 3);
  EXPECT_EQ(r.Summary.size(), 4u);
}

TEST(KnowledgeSilo, CommitAndConcentrationThresholds) {
  TestRepo repo;
  // Shared by all the calls below, so each file's commits are newer than those of the file before
  // it. The 33 commits run from 200 to 168 days back, inside the window.
  double day = 200;
  int version = 0;
  // Commits the file once per author in the list, oldest first.
  auto commits = [&](const std::string& path, const std::vector<Author>& authors) {
    for (const Author& a : authors) repo.CommitFiles({{path, std::to_string(version++)}}, "change", a, day--);
  };
  const Author lowerAlice{"alice", "alice@example.com"};
  commits("three.php", {A, A, A});                       // 3 of 3: silo, 1
  commits("two.php", {A, A});                            // too few commits
  // Exactly at the threshold, which shows that the comparison includes 0.7.
  commits("seven.php", {A, B, A, A, B, A, A, B, A, A});  // 7 of 10: 0.7, a silo
  commits("two_of_three.php", {A, B, A});                // 0.6667
  commits("alternating.php", {A, B, A, B, A});           // 0.6
  commits("names.php", {A, lowerAlice, A});              // names are exact: 0.6667
  commits("notes.txt", {B, B, B});                       // outside the filter
  commits("caf\xc3\xa9.php", {B, B, B, B});              // quoted by git, reported raw

  auto r = RunKS(repo.Path());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Name, "knowledge_silos");
  // Equal concentrations keep log order: the most recently changed file first.
  EXPECT_THAT(Paths(*r), ElementsAre("caf\xc3\xa9.php", "three.php", "seven.php"));
  auto items = Items(*r);
  EXPECT_EQ(items[0].MainContributor, "Bob");
  EXPECT_EQ(items[0].MainContributorCommits, 4);
  EXPECT_EQ(items[0].TotalCommits, 4);
  EXPECT_EQ(items[0].Concentration, 1.0);
  EXPECT_EQ(items[2].MainContributor, "Alice");
  EXPECT_EQ(items[2].MainContributorCommits, 7);
  EXPECT_EQ(items[2].TotalCommits, 10);
  EXPECT_EQ(items[2].Concentration, 0.7);
  // Eight files were committed and notes.txt is filtered out. Files below a threshold still count,
  // even two.php with its 2 commits.
  EXPECT_EQ(Count(*r, "files_analyzed"), 7);
  EXPECT_EQ(Count(*r, "silos_found"), 3);
  ExpectConstants(*r);
}

TEST(KnowledgeSilo, SortCapAndTies) {
  TestRepo repo;
  const std::vector<std::string> all{"s0.py", "s1.py", "s2.py", "s3.py", "s4.py", "s5.py", "s6.py", "s7.py"};
  int version = 0;
  auto commit = [&](const std::vector<std::string>& paths, const Author& a, double day) {
    std::map<std::string, std::string> files;
    // All paths of a commit get the same content, and the next commit's differs, so each listed
    // file really changes.
    for (const auto& p : paths) files[p] = std::to_string(version);
    ++version;
    repo.CommitFiles(files, "change", a, day);
  };
  // Gives all eight files 3 commits by Alice; the later commits lower the share of four of them.
  for (int i = 0; i < 3; ++i) commit(all, A, 20 - i);
  commit({"s3.py", "s7.py"}, A, 10);  // 4 A + 1 B: 0.8
  commit({"s1.py", "s5.py"}, B, 9);   // 3 A + 1 B: 0.75
  commit({"s3.py", "s7.py"}, B, 8);
  // Log order of first appearance: s3 s7 s1 s5 s0 s2 s4 s6.
  auto r = RunKS(repo.Path(), 0);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // Three tied groups: 1.0 for the four files Bob never touched, then 0.8, then 0.75. s3 and s7
  // changed last but still follow the first group, so recency only breaks ties.
  EXPECT_THAT(Paths(*r), ElementsAre("s0.py", "s2.py", "s4.py", "s6.py", "s3.py", "s7.py", "s1.py", "s5.py"));
  EXPECT_EQ(Items(*r)[4].Concentration, 0.8);
  EXPECT_EQ(Items(*r)[6].Concentration, 0.75);

  // The cap falls inside the 0.8 tie, so s3.py stays and s7.py is cut by log order alone.
  auto capped = RunKS(repo.Path(), 5);
  ASSERT_TRUE(capped.has_value());
  EXPECT_THAT(Paths(*capped), ElementsAre("s0.py", "s2.py", "s4.py", "s6.py", "s3.py"));
  // The silos found, not the ones the cap kept.
  EXPECT_EQ(Count(*capped, "silos_found"), 8);
  EXPECT_EQ(capped->Found, 8);
  EXPECT_EQ(r->Found, 8);
  EXPECT_EQ(Count(*capped, "files_analyzed"), 8);
}

TEST(KnowledgeSilo, EmptyWindowAndNamelessAuthors) {
  TestRepo repo;
  repo.CommitFiles({{"old.php", "1"}}, "old", A, 400);
  auto empty = RunKS(repo.Path());
  ASSERT_TRUE(empty.has_value()) << empty.error().Message();
  EXPECT_TRUE(Items(*empty).empty());
  EXPECT_EQ(Count(*empty, "files_analyzed"), 0);
  EXPECT_EQ(Count(*empty, "silos_found"), 0);
  ExpectConstants(*empty);

  // git itself refuses an empty author name; fast-import writes one. Such commits print a bare
  // "::" line and attribute none of their paths.
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  std::string stream;
  for (int i = 0; i < 3; ++i) {
    // 10, 9 and 8 days back, well inside the window, so age cannot be why these commits are left
    // out.
    const std::string when = std::to_string(now.count() - 86400 * (10 - i)) + " +0000";
    // Only the first commit names a parent; later ones continue the branch within the stream. The
    // ^0 lets the branch start from its own existing tip. The data lengths are byte counts: 4 for
    // "anon", 2 for one digit and a newline, so the index must stay a single digit.
    stream += "commit refs/heads/main\nauthor <anon@example.com> " + when + "\ncommitter C <c@example.com> " + when +
              "\ndata 4\nanon\n" + (i == 0 ? "from refs/heads/main^0\n" : "") + "M 644 inline nameless.php\ndata 2\n" +
              std::to_string(i) + "\n\n";
  }
  // Kept under .git so that the stream is not part of the work tree.
  testing::WriteFile(repo.Path() + "/.git/stream", stream);
  auto fi = testing::Run({"sh", "-c", "git fast-import --quiet < .git/stream"}, {}, repo.Path());
  ASSERT_EQ(fi.exit_code, 0) << fi.err;
  // fast-import moves the branch but not the index or work tree. Without the reset, the next
  // commit could record nameless.php as deleted.
  repo.Git({"reset", "-q", "--hard"});
  for (int i = 0; i < 3; ++i) repo.CommitFiles({{"named.php", std::to_string(i)}}, "named", B, 5 - i);

  auto r = RunKS(repo.Path());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // nameless.php also has three commits under one identity, so it would be listed if an empty name
  // counted as an author.
  EXPECT_THAT(Paths(*r), ElementsAre("named.php"));
  // nameless.php is not even counted as analyzed, and old.php lies outside the window.
  EXPECT_EQ(Count(*r, "files_analyzed"), 1);
}

}  // namespace
}  // namespace kestrova::analyzer
