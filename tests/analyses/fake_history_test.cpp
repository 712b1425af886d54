// Analyses run on a history made of literal data: their figures follow from what the history hands
// them, with no git process at all.
#include "support/fake_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analyses/ai_governance/ai_governance.h"
#include "analyses/dead_code/dead_code.h"
#include "analyses/hotspots/hotspots.h"
#include "analyses/merge_discipline/merge_discipline.h"
#include "analyzer/analyzer.h"
#include "analyzer/shared.h"
#include "git/git.h"
#include "support/results.h"

namespace kestrova::analyzer {
namespace {

using testing::FakeCommit;
using testing::FakeHistory;

// Scoped builds the history's filter from this list and RunOn passes the same list to the
// analysis, so both sides agree on which files can be listed.
const std::vector<std::string> kExtensions{"php"};

// The scope of a run with these extensions and exclude patterns.
FakeHistory Scoped(const std::vector<std::string>& exclude = {}) {
  std::vector<history::PathPattern> patterns;
  for (const std::string& e : exclude) patterns.push_back(*history::PathPattern::Parse(e));
  // The first filter wants a matching extension and no excluded path; the second has no extension
  // test and only applies the excludes. With "vendor/" excluded, README.md fails the first but
  // passes the second, and vendor/lib.php fails both.
  return FakeHistory(history::PathFilter(history::buildExtensionFilter(kExtensions), {}, patterns),
                     history::PathFilter(std::nullopt, {}, patterns));
}

using Analyze = Expected<Result> (*)(const RunInputs&);

// Calls the analysis function directly with a 12-month window. The policy and the window's end are
// not given, so they keep the defaults of RunInputs.
Expected<Result> RunOn(Analyze analyze, const history::History& h, int64_t cap = 50) {
  return analyze(RunInputs{Context::Background(), h, 12, cap, 0, kExtensions});
}

TEST(FakeHistory, HotspotsCountChurnInScopeAndPathsOfAnyExtension) {
  FakeHistory h = Scoped({"vendor/"});
  h.Window = {
      {"m1", "Alice", "Merge branch 'x'", {}, true},
      {"c3", "Bob", "fix", {"a.php", "vendor/lib.php"}},
      {"c2", "Bob", "docs", {"README.md", "a.php", "b.php"}},
      {"c1", "Alice", "start", {"b.php", "a.php"}},
  };
  auto r = RunOn(&AnalyzeHotspots, h);
  ASSERT_TRUE(r) << r.error().Message();
  const auto items = testing::ListItems<HotspotItem>(*r);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Filepath, "a.php");
  EXPECT_EQ(items[0].ChurnCount, 3);
  // The divisor is every commit of the window, the merge included: a.php is in c3, c2 and c1, so 3
  // / 4, and b.php is in two of them, so 2 / 4.
  EXPECT_EQ(items[0].ChurnRatio, 0.75);
  EXPECT_EQ(items[1].Filepath, "b.php");
  EXPECT_EQ(items[1].ChurnRatio, 0.5);
  EXPECT_EQ(testing::SummaryCount(*r, "total_commits"), 4);
  // README.md counts although no item can list it; vendor/ is out of scope for both.
  EXPECT_EQ(testing::SummaryCount(*r, "tracked_files"), 3);
  EXPECT_EQ(testing::SummaryCount(*r, "returned"), 2);
}

TEST(FakeHistory, MergeDisciplineJudgesEachRangeAndKeepsALostMergeInTheTotal) {
  FakeHistory h;
  h.Window = {
      {"m3", "Alice", "Merge lost", {}, true},    // git could not list its range
      {"m2", "Alice", "Merge self", {}, true},    // brought in Alice's own work
      {"m1", "Carol", "Merge review", {}, true},  // brought in Bob's work
      {"w2", "Alice", "work", {"a.php"}},        {"w1", "Bob", "work", {"b.php"}},
  };
  // A range holds the merge itself as well as the work it brought in. m3 has no entry, which is
  // how its lost range is expressed.
  h.Ranges = {{"m1", {"m1", "w1"}}, {"m2", {"m2", "w2"}}};
  auto r = RunOn(&AnalyzeMergeDiscipline, h);
  ASSERT_TRUE(r) << r.error().Message();
  const auto& item = testing::As<MergeDisciplineItem>(r->Items);
  EXPECT_EQ(item.TotalMerges, 3);
  EXPECT_EQ(item.SelfMerges, 1);
  // Distinct authors of merges, Alice and Carol; Bob only wrote work. Both ratios divide by all
  // three merges, m3 included: 1 / 3 and 2 / 3, rounded to four places.
  EXPECT_EQ(item.UniqueReviewers, 2);
  EXPECT_EQ(item.SelfMergeRatio, 0.3333);
  EXPECT_EQ(item.ReviewerDiversity, 0.6667);
  EXPECT_EQ(item.AvgCommitsPerMerge, 1.33);  // four commits over three merges
}

TEST(FakeHistory, DeadCodeDatesTheUntouchedFilesInScopeUpToTheCap) {
  FakeHistory h = Scoped({"vendor/"});
  h.Window = {{"c1", "Alice", "work", {"live.php"}}};
  // Deliberately not in path order, and z.php has the older date below, so the expected lists show
  // that items are ordered by path and not by date or listing.
  h.Tracked = {"z.php", "live.php", "old.php", "notes.md", "vendor/x.php"};
  h.LastChange = {{"old.php", "2020-01-02T03:04:05+00:00"}, {"z.php", "2019-05-06T07:08:09+00:00"}};
  struct Case {
    int64_t cap;
    std::vector<std::string> paths;
  };
  // A cap of 0 means no limit. The cap shortens only the list: the three counts below are the same
  // in both cases.
  for (const Case& c : {Case{0, {"old.php", "z.php"}}, Case{1, {"old.php"}}}) {
    auto r = RunOn(&AnalyzeDeadCode, h, c.cap);
    ASSERT_TRUE(r) << r.error().Message();
    const auto items = testing::ListItems<DeadFileItem>(*r);
    EXPECT_EQ(testing::ListPaths<DeadFileItem>(*r), c.paths) << c.cap;
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].LastModifiedAt, "2020-01-02T03:04:05+00:00");
    // Everything but vendor/x.php, whatever its extension; taking away the touched live.php leaves
    // the three dead files.
    EXPECT_EQ(testing::SummaryCount(*r, "tracked_files"), 4) << c.cap;
    EXPECT_EQ(testing::SummaryCount(*r, "touched_in_period"), 1) << c.cap;
    EXPECT_EQ(testing::SummaryCount(*r, "dead_total"), 3) << c.cap;  // notes.md too
  }
}

TEST(FakeHistory, AIGovernanceCountsWhatNoReviewBroughtIn) {
  FakeHistory h;
  h.Window = {
      {"m2", "Dave", "Merge pull request #7 from x/y", {}, true},
      {"m1", "Alice", "Merge branch 'solo'", {}, true},
      {"a2", "Bob", "feat\n\nCo-authored-by: Claude <noreply@anthropic.com>", {"b.php"}},
      {"a1", "Alice", "fix\n\nCo-authored-by: Claude <noreply@anthropic.com>", {"a.php"}},
      {"d1", "dependabot[bot]", "bump", {"composer.lock"}},
  };
  // m1 merged Alice's own AI commit; m2, a pull request, brought in Bob's.
  h.Ranges = {{"m1", {"m1", "a1"}}, {"m2", {"m2", "a2"}}};
  auto r = RunOn(&AnalyzeAIGovernance, h);
  ASSERT_TRUE(r) << r.error().Message();
  const auto& item = testing::As<AIGovernanceItem>(r->Items);
  EXPECT_EQ(item.TotalCommits, 5);
  EXPECT_EQ(item.AICommits, 2);
  EXPECT_EQ(item.BotCommits, 1);
  // Only a1 counts. d1 is in no range either, but it is a bot's commit and not an AI one. The
  // ratio is over the two AI commits, 1 / 2, not over all five.
  EXPECT_EQ(item.AIUnreviewed, 1);
  EXPECT_EQ(item.AIUnreviewedRatio, 0.5);
}

}  // namespace
}  // namespace kestrova::analyzer
