#include "analyses/velocity_trend/velocity_trend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/trends.h"
#include "history/git_history.h"
#include "policy/policy.h"
#include "support/repo.h"
#include "support/results.h"
#include "support/run_analysis.h"

namespace kestrova::analyzer {
namespace {

using testing::TestRepo;

Expected<Result> RunVT(const std::string& dir, int64_t months = 12) {
  return testing::RunAnalysis("velocity_trend", Context::Background(), git::Git(dir), months, 1, 50000, {"txt"});
}

// EXPECT_EQ does not stop the test, so an empty list is answered with a zero item rather than by
// indexing into it.
VelocityTrendItem Item(const Result& r) {
  const auto& items = kestrova::testing::As<std::vector<VelocityTrendItem>>(r.Items);
  EXPECT_EQ(items.size(), 1u);
  return items.empty() ? VelocityTrendItem{} : items[0];
}

TEST(VelocityTrend, EmptyWindowHasOneZeroItem) {
  TestRepo repo;
  repo.Commit("feat: long ago", {}, 400);
  auto r = RunVT(repo.Path());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Name, "velocity_trend");
  VelocityTrendItem it = Item(*r);
  EXPECT_EQ(it.FeatCommits, 0);
  EXPECT_EQ(it.FixCommits, 0);
  EXPECT_EQ(it.OtherCommits, 0);
  EXPECT_EQ(it.FeatRatio, 0.0);
  EXPECT_EQ(std::get<int64_t>(r->Summary.at("total_commits")), 0);
  EXPECT_EQ(std::get<double>(r->Summary.at("feat_ratio")), 0.0);
  // An empty window has its own signal. Commits without any feature also give a ratio of 0.0, but
  // those are reported as "firefighting".
  EXPECT_EQ(std::get<std::string>(r->Summary.at("trend_signal")), "no_data");
  EXPECT_EQ(r->Summary.size(), 3u);
}

TEST(VelocityTrend, ClassifiesSubjectsByKeywordContainmentFixFirst) {
  // Keywords match anywhere in the subject and in any case: "prefix" contains "fix" and "debug"
  // contains "bug". The last subject holds keywords of both kinds and counts as a fix.
  const std::vector<std::string> fixes{"Fix login",  "prefix handling", "remove debug output",  "HOTFIX: prod",
                                       "patch deps", "Bugfix",          "feat: add x and fix y"};
  // "address" and "ladder" are features only because they contain "add".
  const std::vector<std::string> feats{"feat: login", "Feature flags", "address book",
                                       "ladder",      "Implement X",   "ADD USERS"};
  const std::vector<std::string> others{"docs: readme", "chore: bump", "  refactor  "};
  TestRepo repo;
  double day = 100;
  for (const auto* group : {&fixes, &feats, &others}) {
    for (const auto& s : *group) repo.Commit(s, {}, day--);
  }
  // Subjects that are empty or only white space are counted nowhere.
  repo.Git({"commit", "-q", "--allow-empty", "--allow-empty-message", "-m", ""}, day--);
  // Without verbatim cleanup git would strip the white space, and this would repeat the empty
  // message above.
  repo.Git({"commit", "-q", "--allow-empty", "--cleanup=verbatim", "-m", " \t "}, day--);
  // Merge subjects name their branches.
  for (const std::string branch : {"feature/login", "fix/crash"}) {
    repo.Git({"checkout", "-q", "-b", branch}, day);
    // Only the part after the slash goes into the subject; with "feature/" or "fix/" in it, the
    // commit would not count as other work.
    repo.Commit("chore: work on " + branch.substr(branch.find('/') + 1), {}, day--);
    repo.Git({"checkout", "-q", "main"}, day);
    repo.Merge(branch, "Merge branch '" + branch + "'", {}, day--);
  }

  auto r = RunVT(repo.Path());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  VelocityTrendItem it = Item(*r);
  // The extra one is the merge of fix/crash, and for features the merge of feature/login; the two
  // extra others are the chore commits on those branches. That makes 8 + 7 + 5 = 20 subjects, and
  // 7 / 20 = 0.35.
  EXPECT_EQ(it.FixCommits, static_cast<int64_t>(fixes.size()) + 1);
  EXPECT_EQ(it.FeatCommits, static_cast<int64_t>(feats.size()) + 1);
  EXPECT_EQ(it.OtherCommits, static_cast<int64_t>(others.size()) + 2);
  EXPECT_EQ(std::get<int64_t>(r->Summary.at("total_commits")), 20);
  EXPECT_EQ(it.FeatRatio, 0.35);
  EXPECT_EQ(std::get<double>(r->Summary.at("feat_ratio")), 0.35);
  EXPECT_EQ(std::get<std::string>(r->Summary.at("trend_signal")), "maintenance_heavy");
}

TEST(VelocityTrend, BugAndRefactorSharesReachThePayloadOnly) {
  struct Case {
    std::vector<std::string> subjects;
    double bug, refactor;
  };
  // The two shares may overlap: "refactor: fix leak" counts in both, so the first case has 2 of 5
  // for each.
  const Case cases[] = {
      // A fix keyword makes a fix whatever else the subject says; "refactor" is counted apart.
      {{"Fix login", "Refactor parser", "refactor: fix leak", "feat: add x", "docs: readme"}, 0.4, 0.4},
      {{"Refactoring the cache", "prefix handling", "chore"}, 1.0 / 3, 1.0 / 3},
      {{"feat: a", "docs"}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subjects.size());
    TestRepo repo;
    double day = 30;
    for (const std::string& subject : c.subjects) repo.Commit(subject, {}, day--);
    auto r = RunVT(repo.Path());
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    Report report;
    report.Results["velocity_trend"] = *r;
    const PayloadFigures f = PayloadFiguresOf(report);
    // The payload shares are not rounded, so a third is compared as 1.0 / 3, whereas FeatRatio is
    // rounded to four places.
    EXPECT_DOUBLE_EQ(f.BugRatio, c.bug);
    EXPECT_DOUBLE_EQ(f.RefactorRatio, c.refactor);
    EXPECT_EQ(r->Summary.size(), 3u);  // the JSON keeps its three keys
  }
}

TEST(VelocityTrend, RatioThresholdsAreInclusive) {
  struct Case {
    int feats, fixes, others;
    double ratio;
    std::string signal;
  };
  // 7 of 10, 1 of 2 and 3 of 10 sit exactly on the lower bounds of "healthy", "balanced" and
  // "maintenance_heavy"; 1 of 4 falls below them all.
  const std::vector<Case> cases{
      {7, 0, 3, 0.7, "healthy"},
      {2, 0, 1, 0.6667, "balanced"},
      {1, 1, 0, 0.5, "balanced"},
      {3, 7, 0, 0.3, "maintenance_heavy"},
      {1, 2, 0, 0.3333, "maintenance_heavy"},
      {1, 0, 3, 0.25, "firefighting"},
      {0, 0, 2, 0.0, "firefighting"},
      {1, 0, 0, 1.0, "healthy"},
  };
  for (const Case& c : cases) {
    TestRepo repo;
    // All commits may share one age because only the number of each kind matters, not their order.
    for (int i = 0; i < c.feats; ++i) repo.Commit("feat " + std::to_string(i), {}, 10);
    for (int i = 0; i < c.fixes; ++i) repo.Commit("fix " + std::to_string(i), {}, 10);
    for (int i = 0; i < c.others; ++i) repo.Commit("docs " + std::to_string(i), {}, 10);
    auto r = RunVT(repo.Path());
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    const std::string label = std::to_string(c.feats) + "/" + std::to_string(c.fixes) + "/" + std::to_string(c.others);
    EXPECT_EQ(Item(*r).FeatRatio, c.ratio) << label;
    EXPECT_EQ(std::get<double>(r->Summary.at("feat_ratio")), c.ratio) << label;
    EXPECT_EQ(std::get<std::string>(r->Summary.at("trend_signal")), c.signal) << label;
    EXPECT_EQ(std::get<int64_t>(r->Summary.at("total_commits")), c.feats + c.fixes + c.others) << label;
  }
}

// One run of the analysis under the given rules, the result holding them as a run's does.
Expected<Result> RunWith(const std::string& dir, const policy::Policy& rules) {
  const Context ctx = Context::Background();
  const git::Git g(dir);
  const history::GitHistory history(ctx, g, 12, {"txt"});
  auto r = VelocityTrendAnalysis().Run(RunInputs{ctx, history, 12, 1, 50000, {"txt"}, rules});
  if (r) r->Rules = std::make_shared<const policy::Policy>(rules);
  return r;
}

struct Kinds {
  int64_t feat, fix, other;
  bool operator==(const Kinds&) const = default;
};

std::string Words(const Result& r) {
  return VelocityTrendAnalysis().Words(r, VelocityTrendAnalysis().SeverityOf(r).value_or(""));
}

Kinds KindsOf(const Result& r) {
  const VelocityTrendItem it = Item(r);
  return {it.FeatCommits, it.FixCommits, it.OtherCommits};
}

// Keywords inside words, and merges, count under the standard rules only; the monthly trend counts
// as the analysis does under either.
TEST(VelocityTrendCalibrated, WholeWordsAndNoMerges) {
  TestRepo repo;
  double day = 40;
  for (const std::string subject : {"Handle prefix paths", "Remove debug output", "Address book", "Fix login",
                                    "Add users", "Support proxies", "Bugfix: crash"}) {
    repo.Commit(subject, {}, day--);
  }
  repo.Git({"checkout", "-q", "-b", "topic"}, day);
  repo.Commit("Tidy the docs", {}, day--);
  repo.Git({"checkout", "-q", "main"}, day);
  repo.Merge("topic", "Merge branch 'fix/topic'", {}, day--);

  struct Case {
    std::string profile;
    Kinds kinds;
    double bugRatio;  // the payload's
  };
  const Case cases[] = {
      // prefix, debug, Fix, Bugfix and the merge's "fix/" are fixes; Address, Add are features.
      {"standard", {2, 5, 2}, 5.0 / 9},
      // Only Fix and Bugfix are fixes; Add and Support features; the merge is not counted.
      {"calibrated", {2, 2, 4}, 2.0 / 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    const policy::Policy rules = policy::Builtin(c.profile);
    auto r = RunWith(repo.Path(), rules);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(KindsOf(*r), c.kinds);
    Report report;
    report.Results["velocity_trend"] = *r;
    EXPECT_DOUBLE_EQ(PayloadFiguresOf(report).BugRatio, c.bugRatio);

    const Context ctx = Context::Background();
    const git::Git g(repo.Path());
    const history::GitHistory history(ctx, g, 12, {"txt"});
    auto window = history.Window();
    ASSERT_TRUE(window.has_value());
    CommitMonths months;
    for (const history::Commit& commit : **window) months.Add(commit.Hash, 0);
    std::vector<MonthTrend> out(1);
    ASSERT_TRUE(VelocityTrendAnalysis().Monthly(history, rules, months, out));
    EXPECT_EQ((Kinds{out[0].Feature, out[0].Fix, out[0].Other}), c.kinds);
  }
  EXPECT_THAT(Words(*RunWith(repo.Path(), policy::Builtin("calibrated"))), ::testing::HasSubstr("8 non-merge commits"));
}

// Typed subjects are read by their type once at least half the counted subjects carry one; the
// others, and every subject of a repository that mostly does not, by keywords.
TEST(VelocityTrendCalibrated, ConventionalTypes) {
  struct Case {
    std::vector<std::string> subjects;
    Kinds kinds;
    double refactor;
  };
  const Case cases[] = {
      // By type: "docs: add" is other, "refactor: fix" other and a refactoring; the untyped
      // "Fix typo" by its keyword.
      {{"feat(api): login", "fix!: drop v1", "docs: add readme", "refactor: fix leak", "Fix typo"}, {1, 2, 2}, 0.2},
      // Exactly half typed is enough.
      {{"chore: add deps", "Add users"}, {1, 0, 1}, 0},
      // One typed subject of three: keywords throughout, "chore: add deps" a feature.
      {{"chore: add deps", "Add users", "Refactor the cache"}, {2, 0, 1}, 1.0 / 3},
      // Not a type, so read by keywords: a space before the scope or the colon, none after it.
      {{"docs: a", "docs: b", "docs: c", "chore (x): add y", "chore:add y", "chore it: add x"}, {3, 0, 3}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subjects.front() + " ... " + std::to_string(c.subjects.size()));
    TestRepo repo;
    double day = 30;
    for (const std::string& subject : c.subjects) repo.Commit(subject, {}, day--);
    auto r = RunWith(repo.Path(), policy::Builtin("calibrated"));
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(KindsOf(*r), c.kinds);
    Report report;
    report.Results["velocity_trend"] = *r;
    EXPECT_DOUBLE_EQ(PayloadFiguresOf(report).RefactorRatio, c.refactor);
  }
}

// The calibrated share is of features and fixes, and its severity grows with the alarm; the
// standard rules rate firefighting as info.
TEST(VelocityTrendCalibrated, SignalAndSeverity) {
  struct Case {
    int feats, fixes, others;
    std::string signal;
    std::string_view severity;
    std::string standardSignal;
    std::string_view standardSeverity;
  };
  const Case cases[] = {
      {7, 3, 10, "healthy", SeverityInfo, "maintenance_heavy", SeverityWarning},
      {1, 1, 0, "balanced", SeverityInfo, "balanced", SeverityInfo},
      {3, 5, 0, "maintenance_heavy", SeverityWarning, "maintenance_heavy", SeverityWarning},
      {1, 4, 0, "firefighting", SeverityCritical, "firefighting", SeverityInfo},
      // Upkeep only: neither kind crowds out the other.
      {0, 0, 3, "balanced", SeverityInfo, "firefighting", SeverityInfo},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.feats) + "/" + std::to_string(c.fixes) + "/" + std::to_string(c.others);
    TestRepo repo;
    for (int i = 0; i < c.feats; ++i) repo.Commit("Add x" + std::to_string(i), {}, 10);
    for (int i = 0; i < c.fixes; ++i) repo.Commit("Fix y" + std::to_string(i), {}, 10);
    for (int i = 0; i < c.others; ++i) repo.Commit("Tidy z" + std::to_string(i), {}, 10);
    for (const auto& [profile, signal, severity] : {std::tuple{"calibrated", c.signal, c.severity},
                                                    std::tuple{"standard", c.standardSignal, c.standardSeverity}}) {
      auto r = RunWith(repo.Path(), policy::Builtin(profile));
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      EXPECT_EQ(std::get<std::string>(r->Summary.at("trend_signal")), signal) << label << " " << profile;
      EXPECT_EQ(VelocityTrendAnalysis().SeverityOf(*r), std::optional<Severity>(severity)) << label << " " << profile;
    }
  }
}

}  // namespace
}  // namespace kestrova::analyzer
