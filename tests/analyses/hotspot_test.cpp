/*
 * Builds small git repositories from commits dated a given number of days back, runs the hotspots
 * analysis on them through Hot, and checks which paths are listed, in what order, and with which
 * counts. Two tests first pin down the helpers on their own: the rounding of ratios and the
 * extension filter. In the repository tests, a file's rank comes from how many commits changed it,
 * and its ratio divides that number by the commits in the window. Unfiltered totals, the filtered
 * list and the capped list are checked separately, since each is taken at a different stage.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analyses/hotspots/hotspots.h"
#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/shared.h"
#include "support/repo.h"
#include "support/results.h"
#include "support/run_analysis.h"

namespace kestrova::analyzer {
namespace {

using testing::TestRepo;

std::vector<HotspotItem> Items(const Result& r) {
  return testing::ListItems<HotspotItem>(r);
}

std::vector<std::string> Paths(const Result& r) {
  return testing::ListPaths<HotspotItem>(r);
}

// The default cap of 50 exceeds the number of files in these repositories, so lists are cut only
// where a test passes a smaller cap.
Expected<Result> Hot(const TestRepo& repo, int64_t months = 12, int64_t cap = 50,
                     std::vector<std::string> exts = DefaultFileExtensions()) {
  return testing::RunAnalysis("hotspots", Context::Background(), git::Git(repo.Path()), months, cap, 50000, exts);
}

TEST(RoundTo, Cases) {
  EXPECT_EQ(roundTo(2.0 / 3.0, 4), 0.6667);
  // Halves round away from zero, in both directions.
  EXPECT_EQ(roundTo(0.5, 0), 1.0);
  EXPECT_EQ(roundTo(-0.5, 0), -1.0);
  // 0.125 is exact in binary, so this is a true tie; rounding half to even would give 0.12.
  EXPECT_EQ(roundTo(1.0 / 8.0, 2), 0.13);
  EXPECT_EQ(roundTo(1.0 / 3.0, 4), 0.3333);
}

TEST(ExtensionFilter, Cases) {
  auto f = history::buildExtensionFilter({"txt", ".TXT", "..md", "", "Ts"});
  ASSERT_TRUE(f.has_value());
  // Entries are lowercased and get a dot only if they lack a leading one, so "..md" stays as it is
  // and "" becomes ".". Order and duplicates are kept.
  EXPECT_THAT(*f, ::testing::ElementsAre(".txt", ".txt", "..md", ".", ".ts"));
  // An empty list gives no filter at all, which differs from a filter that matches nothing.
  EXPECT_FALSE(history::buildExtensionFilter({}).has_value());

  struct Case {
    std::string path;
    std::vector<std::string> exts;
    bool want;
  };
  // The rows fit a comparison of the path's ending, not a cut at the last dot: cutting a/b..md
  // there would leave .md, which is not ..md.
  std::vector<Case> cases{
      {"README.Txt", {"TXT"}, true},     {"types.d.ts", {"ts"}, true}, {"App.tsx", {"ts"}, false},
      {"Makefile", {"ts", "go"}, false}, {"weird.", {""}, true},       {"x.php", {"PHP"}, true},
      {"a/b.md", {"..md"}, false},       {"a/b..md", {"..md"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(history::matchesExtensions(c.path, *history::buildExtensionFilter(c.exts)), c.want) << c.path;
  }
}

TEST(Hotspots, OrdersByCountThenMostRecentFirstAndFiltersBeforeTheCap) {
  TestRepo repo;
  // Changes per file over the five commits: notes.txt 3, z.php 2, b.js 2, old.php 1.
  repo.CommitFiles({{"old.php", "1"}, {"notes.txt", "1"}}, "c1", {}, 30);
  repo.CommitFiles({{"z.php", "1"}, {"notes.txt", "2"}}, "c2", {}, 20);
  repo.CommitFiles({{"b.js", "1"}, {"notes.txt", "3"}}, "c3", {}, 10);
  repo.CommitFiles({{"b.js", "2"}}, "c4", {}, 5);
  repo.CommitFiles({{"z.php", "2"}}, "c5", {}, 2);

  auto r = Hot(repo);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // z.php and b.js both changed twice; z.php was changed most recently, so it leads the tie.
  EXPECT_THAT(Paths(*r), ::testing::ElementsAre("z.php", "b.js", "old.php"));
  EXPECT_EQ(Items(*r)[0].ChurnCount, 2);
  // 2 of 5 commits. The divisor is the commits in the window, not the sum of file changes, which
  // is 8.
  EXPECT_EQ(Items(*r)[0].ChurnRatio, 0.4);
  EXPECT_EQ(Items(*r)[2].ChurnRatio, 0.2);
  EXPECT_EQ(std::get<int64_t>(r->Summary.at("total_commits")), 5);
  EXPECT_EQ(std::get<int64_t>(r->Summary.at("tracked_files")), 4);  // notes.txt counts here
  EXPECT_EQ(std::get<int64_t>(r->Summary.at("returned")), 3);
  EXPECT_EQ(r->Name, "hotspots");

  auto capped = Hot(repo, 12, 1);
  ASSERT_TRUE(capped.has_value());
  // notes.txt has the most changes but fails the filter; the cap applies after it.
  EXPECT_THAT(Paths(*capped), ::testing::ElementsAre("z.php"));
  EXPECT_EQ(std::get<int64_t>(capped->Summary.at("returned")), 1);

  // Zero and negative caps both mean no limit. With txt admitted, notes.txt leads with its 3
  // changes.
  for (int64_t cap : {0, -1}) {
    auto all = Hot(repo, 12, cap, {"txt", "php", "js"});
    ASSERT_TRUE(all.has_value());
    EXPECT_THAT(Paths(*all), ::testing::ElementsAre("notes.txt", "z.php", "b.js", "old.php"));
  }
}

TEST(Hotspots, WarningAndCriticalFilesAreCountedOverEveryFileTheCapCut) {
  // Changes per file: the thresholds are 8 (warning) and 20 (critical); notes.txt is out of scope.
  const std::map<std::string, int> changes{{"a.go", 20}, {"b.go", 19}, {"c.go", 8}, {"d.go", 7}, {"notes.txt", 30}};
  TestRepo repo;
  for (int i = 0; i < 30; ++i) {
    std::map<std::string, std::string> files;
    for (const auto& [path, n] : changes) {
      // A file is in the first n commits only, so a.go changes in commits 0 to 19. The content is
      // the commit's index, which makes every write a real change.
      if (i < n) files[path] = std::to_string(i);
    }
    repo.CommitFiles(files, "change " + std::to_string(i), {}, 40 - i);
  }
  struct Case {
    int64_t cap;
    size_t listed;
  };
  // No cap, a cap that cuts, and a cap equal to the number of files in scope; the figures below
  // must be the same for all three.
  for (const Case c : {Case{0, 4}, Case{1, 1}, Case{4, 4}}) {
    SCOPED_TRACE(c.cap);
    auto r = Hot(repo, 12, c.cap);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(Items(*r).size(), c.listed);
    EXPECT_EQ(r->Found, 4);
    Report report;
    report.Results["hotspots"] = *r;
    const PayloadFigures f = PayloadFiguresOf(report);
    // Both thresholds are inclusive: 20 is critical, 19 and 8 are warnings, 7 is neither. A
    // critical file is not counted again as a warning.
    EXPECT_EQ(f.HotspotsCritical, 1);  // a.go
    EXPECT_EQ(f.HotspotsWarning, 2);   // b.go, c.go
    // Neither count is a key of the JSON.
    EXPECT_EQ(r->Summary.size(), 3u);
  }
}

TEST(Hotspots, WindowExcludesOldCommitsAndMergesListNoPaths) {
  TestRepo repo;
  repo.CommitFiles({{"ancient.py", "1"}}, "old", {}, 800);
  repo.Git({"checkout", "-q", "-b", "topic"}, 20);
  repo.CommitFiles({{"topic.py", "1"}}, "topic work", {}, 20);
  repo.Git({"checkout", "-q", "main"}, 19);
  repo.CommitFiles({{"main.py", "1"}}, "main work", {}, 19);
  repo.Merge("topic", "merge topic", {}, 18);

  auto r = Hot(repo, 6);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::get<int64_t>(r->Summary.at("total_commits")), 3);  // the merge counts
  EXPECT_EQ(std::get<int64_t>(r->Summary.at("tracked_files")), 2);
  EXPECT_THAT(Paths(*r), ::testing::UnorderedElementsAre("topic.py", "main.py"));
  // One change in three commits. Both files have the same ratio, so it does not matter which comes
  // first.
  EXPECT_EQ(Items(*r)[0].ChurnRatio, 0.3333);
}

TEST(Hotspots, EmptyWindowAndUnusualPaths) {
  TestRepo repo;
  repo.CommitFiles({{"x.go", "1"}}, "old", {}, 400);
  auto empty = Hot(repo, 12);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(Items(*empty).empty());
  EXPECT_EQ(std::get<int64_t>(empty->Summary.at("total_commits")), 0);
  EXPECT_EQ(std::get<int64_t>(empty->Summary.at("tracked_files")), 0);

  // By default git quotes and escapes names with non-ASCII bytes or double quotes; the analysis
  // must return the raw bytes.
  repo.CommitFiles({{"caf\xc3\xa9.php", "1"}, {"with space.rb", "1"}, {"q\"uote.py", "1"}}, "odd", {}, 1);
  auto r = Hot(repo, 12);
  ASSERT_TRUE(r.has_value());
  EXPECT_THAT(Paths(*r), ::testing::UnorderedElementsAre("caf\xc3\xa9.php", "with space.rb", "q\"uote.py"));
  // The ratio is 1 of 1, as the commit from 400 days back is not in the divisor.
  for (const auto& i : Items(*r)) EXPECT_EQ(i.ChurnRatio, 1.0);
}

}  // namespace
}  // namespace kestrova::analyzer
