#include "analyses/velocity_trend/velocity_trend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "support/repo.h"
#include "support/results.h"
#include "support/run_analysis.h"

namespace kestrova::analyzer {
namespace {

using testing::TestRepo;

Expected<Result> RunVT(const std::string& dir, int64_t months = 12) {
  return testing::RunAnalysis("velocity_trend", Context::Background(), git::Git(dir), months, 1, 50000, {"txt"});
}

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
  EXPECT_EQ(std::get<std::string>(r->Summary.at("trend_signal")), "no_data");
  EXPECT_EQ(r->Summary.size(), 3u);
}

TEST(VelocityTrend, ClassifiesSubjectsByKeywordContainmentFixFirst) {
  const std::vector<std::string> fixes{"Fix login",  "prefix handling", "remove debug output",  "HOTFIX: prod",
                                       "patch deps", "Bugfix",          "feat: add x and fix y"};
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
  repo.Git({"commit", "-q", "--allow-empty", "--cleanup=verbatim", "-m", " \t "}, day--);
  // Merge subjects name their branches.
  for (const std::string branch : {"feature/login", "fix/crash"}) {
    repo.Git({"checkout", "-q", "-b", branch}, day);
    repo.Commit("chore: work on " + branch.substr(branch.find('/') + 1), {}, day--);
    repo.Git({"checkout", "-q", "main"}, day);
    repo.Merge(branch, "Merge branch '" + branch + "'", {}, day--);
  }

  auto r = RunVT(repo.Path());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  VelocityTrendItem it = Item(*r);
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

}  // namespace
}  // namespace kestrova::analyzer
