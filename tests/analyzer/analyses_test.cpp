/*
 * Checks the table of analyses against what depends on it: the order of each output, lookup by
 * name, the totals behind capped lists and the summary keys a real run writes. Most tests loop
 * over `Analyses()`, so a new entry is covered without a change here. Two tests run the analyses
 * on a directory, one that is not a repository, to see git's error come through, and one with a
 * small merged history. The rest use hand-made values to pin down the shared ranking helper and
 * the readers of summary values.
 */
#include "analyzer/analyses.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "analyses/ai_governance/ai_governance.h"
#include "analyses/complexity_churn/complexity_churn.h"
#include "analyses/dead_code/dead_code.h"
#include "analyses/hotspots/hotspots.h"
#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyses/merge_discipline/merge_discipline.h"
#include "analyses/temporal_coupling/temporal_coupling.h"
#include "analyses/velocity_trend/velocity_trend.h"
#include "analyzer/analyzer.h"
#include "analyzer/shared.h"
#include "git/window.h"
#include "history/git_history.h"
#include "support/repo.h"

namespace kestrova::analyzer {
namespace {

using testing::TestRepo;

// The views point at the text behind each entry's name and copy nothing, so they must not outlive
// it.
std::vector<std::string_view> Names(std::span<const Analysis> list) {
  std::vector<std::string_view> out;
  for (const Analysis& a : list) out.push_back(a.Name);
  return out;
}

// Each output lists the analyses that have a place in it, by their places: no two share one, so that
// no order falls back on the run's.
TEST(Analyses, EachOutputOrdersByItsPlacesAndTotals) {
  const std::vector<std::string_view> names = Names(Analyses());
  // A set drops duplicates, so a name used twice would make it smaller than the list.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
  // Pointers to members let one loop body check all four outputs, each with its own place field.
  for (const auto& [output, place] :
       {std::pair{"summary", &Places::Summary}, std::pair{"narrative", &Places::Narrative},
        std::pair{"cards", &Places::Cards}, std::pair{"blocks", &Places::Block}}) {
    SCOPED_TRACE(output);
    std::vector<int> placed;
    for (const Analysis& a : Analyses()) {
      if (a.Places.*place != Places::kAbsent) placed.push_back(a.Places.*place);
    }
    std::vector<int> listed;
    for (const Analysis* a : AnalysesBy(place)) listed.push_back(a->Places.*place);
    // Only the expected places are sorted. `listed` stays as `AnalysesBy` returned it, so the
    // comparison proves both its ascending order and that it leaves out absent entries.
    std::ranges::sort(placed);
    EXPECT_EQ(listed, placed);
    // In an ascending list equal places stand side by side, so looking at neighbours finds any
    // that are shared.
    EXPECT_EQ(std::ranges::adjacent_find(listed), listed.end()) << "two analyses share a place";
  }
  std::vector<const Analysis*> summary(AnalysesForSummary().begin(), AnalysesForSummary().end());
  EXPECT_EQ(summary, AnalysesBy(&Places::Summary));

  const Summary s{{"tracked_files", int64_t{12}}, {"total_commits", int64_t{5}}, {"dead_total", 3.9}};
  EXPECT_EQ(TotalOf("hotspots", s), 12);
  // The stored 3.9 is cut to 3, not rounded to 4.
  EXPECT_EQ(TotalOf("dead_code", s), 3);
  EXPECT_EQ(TotalOf("velocity_trend", s), 0);  // a single record is never capped
  EXPECT_EQ(TotalOf("unknown", s), 0);
  EXPECT_EQ(FindAnalysis("nope"), nullptr);
  for (const Analysis& a : Analyses()) {
    // Compares addresses: the lookup must hand back the table's own entry, not an equal copy.
    EXPECT_EQ(FindAnalysis(a.Name), &a);
    // The run test further down compares these keys in order with the summary's own, so they have
    // to be sorted here.
    EXPECT_TRUE(std::ranges::is_sorted(a.SummaryKeys)) << a.Name;
    if (!a.TotalsKey.empty()) {
      EXPECT_THAT(a.SummaryKeys, ::testing::Contains(a.TotalsKey)) << a.Name;
    }
  }
}

// A failure of the first query an analysis makes reaches the caller exactly as the runner gave it.
// Every analysis reads the window's one listing first, dead code the tracked files.
TEST(Analyses, TheFirstGitErrorPassesUnchanged) {
  const std::map<std::string_view, std::vector<std::string>> readsFirst{{"dead_code", {"ls-files", "-z"}}};
  testing::TempDir notRepo;
  const git::Git g(notRepo.Path());
  const Context ctx = Context::Background();
  for (const Analysis& a : Analyses()) {
    const auto listed = readsFirst.find(a.Name);
    // Runs the same query directly to learn the message git gives. The window of 7 is the one the
    // history below is built with.
    auto direct = g.Run(ctx, listed != readsFirst.end() ? listed->second : git::WindowLogArgs(git::MakeWindow(7, {})));
    ASSERT_FALSE(direct) << a.Name;
    // Without this check, two equal messages about some other failure would also pass.
    ASSERT_THAT(direct.error().Message(), ::testing::HasSubstr("not a git repository")) << a.Name;
    // A new history for each analysis, so nothing read for one can serve the next.
    const history::GitHistory history(ctx, g, 7, DefaultFileExtensions());
    auto own = a.Run(RunInputs{ctx, history, 7, 50, 0, DefaultFileExtensions()});
    ASSERT_FALSE(own) << a.Name;
    EXPECT_EQ(own.error().Message(), direct.error().Message()) << a.Name;
  }
  // A run lists the tracked files before anything else (the files git reads along the way are
  // checked first), so that listing's error is the run's, unchanged.
  auto all = RunAll(ctx, g, 7, 50, 0, DefaultFileExtensions());
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().Message(), g.Run(ctx, {"ls-files", "-z"}).error().Message());
}

// Every analysis writes the keys its entry lists (optional ones only when they apply) and stores
// its result under its own name.
TEST(Analyses, ARunHoldsEveryAnalysisWithItsSummaryKeys) {
  TestRepo repo;
  repo.CommitFiles({{"a.php", "<?php\n"}, {"b.php", "1"}}, "feat: start", {}, 20);
  repo.Git({"checkout", "-q", "-b", "topic"});
  repo.CommitFiles({{"a.php", "<?php\n// 2\n"}, {"b.php", "2"}},
                   "fix: bug\n\nCo-authored-by: Claude <noreply@anthropic.com>", {"Bob", "bob@example.com"}, 10);
  // The dash returns to the previous branch, whatever name the repository gave it.
  repo.Git({"checkout", "-q", "-"});
  repo.Merge("topic", "Merge branch 'topic'", {}, 5);

  auto r = RunAll(Context::Background(), git::Git(repo.Path()), 3, 50, 50000, {});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  std::vector<std::string_view> stored;
  for (const auto& [key, res] : r->Results) stored.push_back(key);
  std::vector<std::string_view> names = Names(Analyses());
  // The results are walked in key order but the table is not in name order, so the names are
  // sorted before the comparison.
  std::ranges::sort(names);
  EXPECT_EQ(stored, names);
  for (const Analysis& a : Analyses()) {
    const Result* res = ResultOf(*r, a.Name);
    ASSERT_NE(res, nullptr) << a.Name;
    EXPECT_EQ(res->Name, a.Name);
    std::vector<std::string_view> keys;
    for (const auto& [k, v] : res->Summary) {
      // Optional keys are set aside whether or not they apply to this history. Any other key that
      // is missing or not listed still fails the match.
      if (std::ranges::find(a.OptionalKeys, k) == a.OptionalKeys.end()) keys.push_back(k);
    }
    EXPECT_THAT(keys, ::testing::ElementsAreArray(a.SummaryKeys)) << a.Name;
  }
  EXPECT_EQ(SummaryInt(ResultOf(*r, "merge_discipline")->Summary, "total_merges"), 1);
  // Bob is the author of the fix commit, so the count of 1 comes from its co-author trailer.
  EXPECT_EQ(SummaryInt(ResultOf(*r, "ai_governance")->Summary, "ai_commits"), 1);
}

TEST(RankAndCap, HighestFirstTiesKeepTheirOrderAndTheCapCuts) {
  struct Row {
    std::string id;
    int64_t score;
  };
  const std::vector<Row> rows{{"a", 1}, {"b", 3}, {"c", 1}, {"d", 3}, {"e", 2}};
  struct Case {
    int64_t cap;
    std::string want;
  };
  // With scores of b 3, d 3, e 2, a 1 and c 1, the full order is "bdeac". A cap of 2 ends between
  // the second 3 and the 2, while 0, -1 and 9 cut nothing.
  for (const Case& c : {Case{0, "bdeac"}, Case{-1, "bdeac"}, Case{2, "bd"}, Case{3, "bde"}, Case{9, "bdeac"}}) {
    // `RankAndCap` reorders and shortens the vector it is given, so each case starts from a copy.
    std::vector<Row> v = rows;
    RankAndCap(v, &Row::score, c.cap);
    std::string got;
    for (const Row& r : v) got += r.id;
    EXPECT_EQ(got, c.want) << c.cap;
  }
}

TEST(SummaryReaders, LenientAndExactAtTheIntegerEdges) {
  const Summary s{{"i", int64_t{7}},
                  {"d", 12.9},
                  {"neg", -12.9},
                  {"t", std::string("weak")},
                  {"nan", std::nan("")},
                  {"below2p63", 9.2e18},
                  {"2p63", 9223372036854775808.0},
                  {"-2p63", -9223372036854775808.0},
                  {"inf", HUGE_VAL}};
  EXPECT_EQ(SummaryInt(s, "i"), 7);
  EXPECT_EQ(SummaryInt(s, "d"), 12);
  EXPECT_EQ(SummaryInt(s, "neg"), -12);  // toward zero, not floor
  EXPECT_EQ(SummaryInt(s, "t"), 0);
  EXPECT_EQ(SummaryInt(s, "missing"), 0);
  EXPECT_EQ(SummaryInt(s, "nan"), 0);
  EXPECT_EQ(SummaryInt(s, "inf"), 0);
  // 9.2e18 lies below 2^63 and a double holds it exactly. 2^63 is one more than the largest
  // int64_t and reads as 0, while -2^63 is the smallest and still fits. Converting a double
  // outside the range is undefined in C++, so the range has to be tested before the cast.
  EXPECT_EQ(SummaryInt(s, "below2p63"), int64_t{9200000000000000000});
  EXPECT_EQ(SummaryInt(s, "2p63"), 0);
  EXPECT_EQ(SummaryInt(s, "-2p63"), INT64_MIN);

  EXPECT_DOUBLE_EQ(SummaryFloat(s, "i"), 7.0);
  EXPECT_DOUBLE_EQ(SummaryFloat(s, "d"), 12.9);
  EXPECT_DOUBLE_EQ(SummaryFloat(s, "t"), 0.0);
  EXPECT_DOUBLE_EQ(SummaryFloat(s, "missing"), 0.0);

  // Text is not made from numbers: an integer reads as empty, just like a missing key.
  EXPECT_EQ(SummaryText(s, "t"), "weak");
  EXPECT_EQ(SummaryText(s, "i"), "");
  EXPECT_EQ(SummaryText(s, "missing"), "");
}

}  // namespace
}  // namespace kestrova::analyzer
