#include "analyses/merge_discipline/merge_discipline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "history/git_history.h"
#include "policy/policy.h"
#include "support/repo.h"
#include "support/results.h"
#include "support/run_analysis.h"
#include "support/stub_git.h"

namespace kestrova::analyzer {
namespace {

using testing::StubGit;
using testing::TempDir;
using testing::TestRepo;

testing::Author who(const std::string& name) {
  return {name, name + "@example.com"};
}

struct MergeSpec {
  std::string merger;
  std::vector<std::string> workAuthors;  // one commit each on the topic branch
  double daysAgo = 0;                    // 0: the next day in sequence
};

// A base commit on main, then one topic branch per spec merged with --no-ff. Returns the merge hashes.
std::vector<std::string> buildMerges(TestRepo& repo, const std::vector<MergeSpec>& merges) {
  double day = 200;
  repo.CommitFiles({{"base.txt", "base\n"}}, "base", who("Alice"), day--);
  std::vector<std::string> hashes;
  for (size_t i = 0; i < merges.size(); ++i) {
    const MergeSpec& m = merges[i];
    if (m.daysAgo > 0) day = m.daysAgo;
    std::string branch = "topic" + std::to_string(i);
    repo.Git({"checkout", "-q", "-b", branch});
    for (size_t k = 0; k < m.workAuthors.size(); ++k) {
      repo.CommitFiles({{branch + ".txt", std::to_string(k) + "\n"}}, "work", who(m.workAuthors[k]), day--);
    }
    repo.Git({"checkout", "-q", "main"});
    hashes.push_back(repo.Merge(branch, "Merge " + branch, who(m.merger), day--));
  }
  return hashes;
}

struct Expect {
  int64_t total;
  int64_t self;
  double selfRatio;
  int64_t reviewers;
  double diversity;
  double avg;
  std::string signal;
};

void expectResult(const Expected<Result>& r, const Expect& e) {
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Name, "merge_discipline");
  const auto& item = kestrova::testing::As<MergeDisciplineItem>(r->Items);
  EXPECT_EQ(item.TotalMerges, e.total);
  EXPECT_EQ(item.SelfMerges, e.self);
  EXPECT_EQ(item.SelfMergeRatio, e.selfRatio);
  EXPECT_EQ(item.UniqueReviewers, e.reviewers);
  EXPECT_EQ(item.ReviewerDiversity, e.diversity);
  EXPECT_EQ(item.AvgCommitsPerMerge, e.avg);
  Summary want{{"total_merges", e.total},           {"self_merges", e.self},
               {"self_merge_ratio", e.selfRatio},   {"unique_reviewers", e.reviewers},
               {"reviewer_diversity", e.diversity}, {"avg_commits_per_merge", e.avg},
               {"discipline_signal", e.signal}};
  EXPECT_EQ(r->Summary, want);
}

Expected<Result> run(const TestRepo& repo, const Context& ctx = Context::Background()) {
  return testing::RunAnalysis("merge_discipline", ctx, git::Git(repo.Path()), 12, 0, 0, {});
}

// `n` merges of `merger`; self-merges merge the merger's own work, the others Zoe's.
std::vector<MergeSpec> mergesBy(const std::string& merger, int n, int selfMerges) {
  std::vector<MergeSpec> out;
  for (int i = 0; i < n; ++i) out.push_back({merger, {i < selfMerges ? merger : std::string("Zoe")}});
  return out;
}

std::vector<MergeSpec> concat(std::initializer_list<std::vector<MergeSpec>> parts) {
  std::vector<MergeSpec> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(MergeDiscipline, SignalsAndRatios) {
  struct Case {
    const char* name;
    std::vector<MergeSpec> merges;
    Expect want;
  };
  std::vector<MergeSpec> adequate = concat({mergesBy("Ann", 2, 1), mergesBy("Ben", 2, 1), mergesBy("Cat", 2, 1),
                                            mergesBy("Dan", 2, 1), mergesBy("Eve", 2, 0)});
  adequate.back().workAuthors = {"Zoe", "Zoe", "Zoe"};  // range of 4: the merge and three commits
  const std::vector<Case> cases{
      {"linear history", {}, {0, 0, 0, 0, 0, 0, "no_data"}},
      {"two merges", {{"Bob", {"Ann"}}, {"Cat", {"Ann"}}}, {2, 0, 0, 2, 1, 2, "solo"}},
      {"ten merges by one person", mergesBy("Ann", 10, 0), {10, 0, 0, 1, 0.1, 2, "solo"}},
      {"three people, one self-merge",
       concat({mergesBy("Ann", 4, 1), mergesBy("Ben", 3, 0), mergesBy("Cat", 3, 0)}),
       {10, 1, 0.1, 3, 0.3, 2, "exemplary"}},
      {"two people, eight self-merges",
       concat({mergesBy("Ann", 5, 4), mergesBy("Ben", 5, 4)}),
       {10, 8, 0.8, 2, 0.2, 2, "weak"}},
      {"five people, four self-merges", adequate, {10, 4, 0.4, 5, 0.5, 2.2, "adequate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRepo repo;
    buildMerges(repo, c.merges);
    expectResult(run(repo), c.want);
  }
}

TEST(MergeDiscipline, SelfMergeRulesAndWindow) {
  TestRepo repo;
  buildMerges(repo, {
                        {"Old", {"Zoe"}, 400},              // outside the window
                        {"Alice", {"Alice"}, 60},           // self-merge
                        {"Alice", {"Alice", "Bob"}},        // someone else's work in the range
                        {"alice", {"Alice"}},               // names compare byte for byte
                        {"Bob", {"Dan", "Dan", "Dan"}, 0},  // range of 4, two names
                    });
  // 4 merges, 1 self, reviewers Alice, alice, Bob; commits (2 + 3 + 2 + 4) / 4.
  expectResult(run(repo), {4, 1, 0.25, 3, 0.75, 2.75, "adequate"});
}

TEST(MergeDiscipline, FailedRangeQueryStillCountsTheMerge) {
  TestRepo repo;
  auto hashes = buildMerges(repo, {{"Bob", {"Alice"}}, {"Alice", {"Alice"}}, {"Carol", {"Carol"}}});
  expectResult(run(repo), {3, 2, 0.6667, 3, 1, 2, "adequate"});

  // The second merge's range cannot be listed: it is neither a self-merge nor adds commits.
  StubGit stub(testing::WithoutListing(testing::FailWhenArg(hashes[1] + "^1.." + hashes[1])));
  expectResult(run(repo), {3, 1, 0.3333, 3, 1, 1.33, "adequate"});
}

TEST(MergeDiscipline, CancellingFailsTheRun) {
  TestRepo repo;
  buildMerges(repo, {{"Bob", {"Alice"}}, {"Carol", {"Alice"}}, {"Dan", {"Alice"}}});
  // Hanging in a range query git is asked (the listing failed), or in the listing itself: either
  // way the cancelled run fails, with the per-merge query that could no longer start or finish.
  for (const std::string& stubLines : {testing::WithoutListing(testing::HangWhenArgLike("*^1..*", "STARTED")),
                                       testing::HangWhenArgLike("rev-list", "STARTED")}) {
    ::unlink((repo.Path() + "/STARTED").c_str());
    StubGit stub(stubLines);
    Context ctx = Context::WithCancel();
    testing::CancelWhenCreated canceller(ctx, repo.Path() + "/STARTED");
    auto r = run(repo, ctx);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().Message(), ::testing::StartsWith("git [log --format=format:%an "));
    EXPECT_THAT(r.error().Message(), ::testing::HasSubstr("context canceled"));
  }
}

Expected<Result> runWith(const TestRepo& repo, const policy::Policy& rules) {
  const Context ctx = Context::Background();
  const git::Git g(repo.Path());
  const history::GitHistory history(ctx, g, 12, {});
  auto r = MergeDisciplineAnalysis().Run(RunInputs{ctx, history, 12, 0, 0, {}, rules});
  if (r) r->Rules = std::make_shared<const policy::Policy>(rules);
  return r;
}

// The calibrated rules call a project solo only when one person merges, whatever the number of
// merges or the mergers' share of them, and advise only about what the figures show.
TEST(MergeDisciplineCalibrated, SoloByMergersAndAdviceByNumbers) {
  struct Case {
    const char* name;
    std::vector<MergeSpec> merges;
    std::string standard, calibrated;
    std::vector<std::string> said, unsaid;  // in the calibrated words
  };
  const std::vector<Case> cases{
      {"ten merges by one person",
       mergesBy("Ann", 10, 0),
       "solo",
       "solo",
       {"10 merges were made by 1 person", "None"},
       {"self-merges"}},
      {"two merges by two people",
       {{"Bob", {"Ann"}}, {"Cat", {"Ann"}}},
       "solo",
       "exemplary",
       {"2 distinct people", "None was a self-merge"},
       {"reducing", "fewer merges"}},
      // Eleven merges by two people: diversity 0.18, reviews everywhere.
      {"two people, no self-merges",
       concat({mergesBy("Ann", 6, 0), mergesBy("Ben", 5, 0)}),
       "adequate",
       "exemplary",
       {"None was a self-merge"},
       {"reducing", "fewer merges"}},
      {"two people, eight self-merges",
       concat({mergesBy("Ann", 5, 4), mergesBy("Ben", 5, 4)}),
       "weak",
       "weak",
       {"8 merges (80%)", "Require a review"},
       {"None"}},
      {"three people, half self-merges",
       concat({mergesBy("Ann", 4, 2), mergesBy("Ben", 4, 2), mergesBy("Cat", 2, 1)}),
       "adequate",
       "adequate",
       {"5 merges (50%)", "fewer merges are self-merges"},
       {"None"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRepo repo;
    buildMerges(repo, c.merges);
    for (const auto& [profile, signal] : {std::pair{"standard", c.standard}, std::pair{"calibrated", c.calibrated}}) {
      auto r = runWith(repo, policy::Builtin(profile));
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(std::get<std::string>(r->Summary.at("discipline_signal")), signal) << profile;
    }
    auto r = runWith(repo, policy::Builtin("calibrated"));
    ASSERT_TRUE(r);
    const Analysis& a = MergeDisciplineAnalysis();
    const std::string words = a.Words(*r, a.SeverityOf(*r).value_or(""));
    for (const std::string& s : c.said) EXPECT_THAT(words, ::testing::HasSubstr(s));
    for (const std::string& s : c.unsaid) EXPECT_THAT(words, ::testing::Not(::testing::HasSubstr(s)));
  }
}

}  // namespace
}  // namespace kestrova::analyzer
