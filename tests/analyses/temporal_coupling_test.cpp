/*
 * Builds small throwaway git histories with commits of chosen ages and checks which file pairs the
 * analysis reports, in what order and with what summary. The helper `change` writes the commits
 * and `coupling` runs the analysis over a 12-month window, flattening its items into tuples that
 * compare in one step. The expected numbers follow from a pair's shared commits divided by the
 * larger of its two files' commit counts, with a minimum of 2 shared commits and a ratio of 0.5.
 * The last two tests cover pairs made of a source file and its own test, first by name alone and
 * then through a policy switch.
 */
#include "analyses/temporal_coupling/temporal_coupling.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "history/git_history.h"
#include "policy/policy.h"
#include "support/repo.h"
#include "support/results.h"
#include "support/run_analysis.h"

namespace kestrova::analyzer {
namespace {

using testing::TempDir;
using testing::TestRepo;

using Pair = std::tuple<std::string, std::string, int64_t, double>;

// One commit changing exactly these paths (fresh contents each time), `daysAgo` days old.
void change(TestRepo& repo, const std::vector<std::string>& paths, double daysAgo) {
  // The counter is never reset, so a path written again gets different text. With equal text git
  // would see no change in that path, and the commit would lack a file the test counts on.
  static int serial = 0;
  for (const auto& p : paths) repo.Write(p, std::to_string(++serial) + "\n");
  repo.Commit("change", {}, daysAgo);
}

// The parts of a result that the tests compare, copied out of it. The pairs keep the report's
// order, so comparing the vectors checks the ranking as well as the content.
struct Coupled {
  std::vector<Pair> pairs;
  Summary summary;
  std::optional<int64_t> found;
};

// A cap of 0 asks for all pairs. A failed run is recorded as a test failure before the empty value
// goes back, so a test that expects no pairs cannot pass because of an error.
Coupled coupling(const TestRepo& repo, int64_t maxResults = 0) {
  auto r = testing::RunAnalysis("temporal_coupling", Context::Background(), git::Git(repo.Path()), 12, maxResults, 0,
                                DefaultFileExtensions());
  if (!r) {
    ADD_FAILURE() << r.error().Message();
    return {};
  }
  EXPECT_EQ(r->Name, "temporal_coupling");
  Coupled out;
  for (const CouplingItem& i : kestrova::testing::As<std::vector<CouplingItem>>(r->Items)) {
    out.pairs.emplace_back(i.FileA, i.FileB, i.SharedCommits, i.CouplingRatio);
  }
  out.summary = r->Summary;
  out.found = r->Found;
  return out;
}

TEST(TemporalCoupling, ThresholdsWindowFilterAndSummary) {
  TestRepo repo;
  // Outside the 12-month window: would lift a/b to 3 of 5 = 0.6 if it counted.
  change(repo, {"a.php", "b.php"}, 400);
  // a in 4 commits, b in 2, both in the same 2: 2 / 4 = 0.5, reported.
  change(repo, {"a.php", "b.php", "README.md"}, 30);
  change(repo, {"a.php", "b.php", "README.md"}, 29);
  change(repo, {"a.php"}, 28);
  change(repo, {"a.php"}, 27);
  // c in 5, d in 2, 2 shared: 0.4, not reported.
  change(repo, {"c.py", "d.py"}, 26);
  change(repo, {"c.py", "d.py"}, 25);
  for (double d : {24, 23, 22}) change(repo, {"c.py"}, d);
  // Together once: never reported, although the ratio is 1.
  change(repo, {"e.go", "f.go"}, 21);
  change(repo, {"g.js", "h.js"}, 20);
  change(repo, {"g.js", "h.js"}, 19);
  // Only a filtered-out path: no group, and README.md pairs with nothing (b/README would be 2/3).
  change(repo, {"README.md"}, 18);

  // The 12 commits are 4 with a.php, 5 with c.py, 1 with e.go and f.go, and 2 with g.js and h.js.
  // The 400-day-old commit and the one holding just README.md are not among them.
  Coupled r = coupling(repo);
  EXPECT_EQ(r.pairs, (std::vector<Pair>{{"g.js", "h.js", 2, 1.0}, {"a.php", "b.php", 2, 0.5}}));
  Summary want{{"commits_analyzed", int64_t{12}},
               {"pairs_above_threshold", int64_t{2}},
               {"coupling_threshold", 0.5},
               {"min_shared_commits", int64_t{2}}};
  EXPECT_EQ(r.summary, want);
}

TEST(TemporalCoupling, EmptyWindow) {
  TestRepo repo;
  change(repo, {"a.go", "b.go"}, 500);
  change(repo, {"a.go", "b.go"}, 499);
  // Both commits lie before the window, so 2 shared commits at ratio 1.0 still give no pair. The
  // summary keeps its four keys, with zero counts beside the unchanged thresholds.
  Coupled r = coupling(repo);
  EXPECT_TRUE(r.pairs.empty());
  Summary want{{"commits_analyzed", int64_t{0}},
               {"pairs_above_threshold", int64_t{0}},
               {"coupling_threshold", 0.5},
               {"min_shared_commits", int64_t{2}}};
  EXPECT_EQ(r.summary, want);
}

TEST(TemporalCoupling, MassChangeLimitIsOnDistinctFiles) {
  struct Case {
    int files;
    bool skipped;
  };
  for (Case c : {Case{300, false}, Case{301, true}}) {
    SCOPED_TRACE(c.files);
    TestRepo repo;
    std::vector<std::string> bulk{"p.go", "q.go"};
    // p.go and q.go already fill two places, so the loop adds 298 or 299 generated names to reach
    // exactly 300 or 301 files.
    for (int i = 0; static_cast<int>(bulk.size()) < c.files; ++i) bulk.push_back("bulk/f" + std::to_string(i) + ".go");
    change(repo, bulk, 10);
    change(repo, {"p.go", "q.go"}, 9);

    Coupled r = coupling(repo);
    // A skipped mass change still counts as analyzed, so the figure is 2 in both cases.
    EXPECT_EQ(r.summary.at("commits_analyzed"), SummaryValue(int64_t{2}));
    if (c.skipped) {
      // Without the bulk commit p.go and q.go share one commit, which is below the minimum of 2.
      EXPECT_TRUE(r.pairs.empty());
      EXPECT_EQ(r.summary.at("mass_change_commits_skipped"), SummaryValue(int64_t{1}));
    } else {
      // With 300 files the bulk commit counts and brings p.go and q.go to 2 shared commits. The
      // generated files appear in that commit alone, so their pairs stop at 1.
      EXPECT_EQ(r.pairs, (std::vector<Pair>{{"p.go", "q.go", 2, 1.0}}));
      EXPECT_FALSE(r.summary.contains("mass_change_commits_skipped"));
    }
  }
}

TEST(TemporalCoupling, PathListedTwiceInOneCommitCountsOnce) {
  TestRepo repo;
  // git lists "x.go " and "x.go" separately; trimmed, both are x.go.
  change(repo, {"x.go", "x.go ", "y.go"}, 5);
  change(repo, {"x.go", "x.go ", "y.go"}, 4);
  Coupled r = coupling(repo);
  // The exact match needs x.go to count once per commit. Counting it twice would show up as
  // another shared count or ratio, or as x.go paired with itself.
  EXPECT_EQ(r.pairs, (std::vector<Pair>{{"x.go", "y.go", 2, 1.0}}));
}

TEST(TemporalCoupling, PathsAreUnquotedAndMayContainBar) {
  TestRepo repo;  // quotes unusual paths in its output
  change(repo, {"a|b.go", "caf\xc3\xa9.go"}, 5);
  change(repo, {"a|b.go", "caf\xc3\xa9.go"}, 4);
  Coupled r = coupling(repo);
  // By default git prints bytes above 0x7f as octal escapes inside quotes, so the raw UTF-8 name
  // must be restored. The bar in the other name would break a pair key that joins two paths with a
  // bar and splits them again.
  EXPECT_EQ(r.pairs, (std::vector<Pair>{{"a|b.go", "caf\xc3\xa9.go", 2, 1.0}}));
}

TEST(TemporalCoupling, RatioOrderTiesAndCap) {
  TestRepo repo;
  double day = 40;
  // Later names get newer commits: k1 and l1 are 40 and 39 days old, k4 and l4 are 34 and 33. All
  // four pairs have ratio 1.0, so age alone sets their order, newest first.
  for (std::string k : {"1", "2", "3", "4"}) {
    change(repo, {"k" + k + ".go", "l" + k + ".go"}, day--);
    change(repo, {"k" + k + ".go", "l" + k + ".go"}, day--);
  }
  // The newest pair is the weakest (0.5): the ratio decides before first occurrence.
  change(repo, {"a.go", "b.go"}, day--);
  change(repo, {"a.go", "b.go"}, day--);
  change(repo, {"a.go"}, day--);
  change(repo, {"a.go"}, day--);

  const std::vector<Pair> all{{"k4.go", "l4.go", 2, 1.0},
                              {"k3.go", "l3.go", 2, 1.0},
                              {"k2.go", "l2.go", 2, 1.0},
                              {"k1.go", "l1.go", 2, 1.0},
                              {"a.go", "b.go", 2, 0.5}};
  struct Case {
    int64_t cap;
    size_t kept;
  };
  // Caps of 0 and -1 both mean no limit, 3 cuts the list, 5 equals its length and 9 exceeds it.
  for (Case c : {Case{0, 5}, Case{-1, 5}, Case{3, 3}, Case{5, 5}, Case{9, 5}}) {
    SCOPED_TRACE(c.cap);
    Coupled r = coupling(repo, c.cap);
    EXPECT_EQ(r.pairs, std::vector<Pair>(all.begin(), all.begin() + static_cast<long>(c.kept)));
    // Every pair found counts, the ones the cap cut included.
    EXPECT_EQ(r.summary.at("pairs_above_threshold"), SummaryValue(int64_t{5}));
    EXPECT_EQ(r.found, 5);
  }
}

TEST(TemporalCoupling, OwnTestPairsAreToldByName) {
  struct Case {
    std::string a, b;
    bool own;
  };
  const std::vector<Case> cases{
      {"activemodel/lib/active_model/conversion.rb", "activemodel/test/cases/conversion_test.rb", true},
      {"src/pip/_internal/req/req_file.py", "tests/unit/test_req_file.py", true},
      {"context.go", "context_test.go", true},
      {"src/main/java/Form.java", "src/test/java/FormTest.java", true},
      {"ui/form.tsx", "ui/form.test.tsx", true},
      {"ui/form.ts", "ui/form.spec.ts", true},
      {"lib/form_spec.rb", "app/form.rb", true},
      // Two tests, two sources, or another file's test.
      {"a_test.go", "test_a.go", false},
      {"a.go", "a.rb", false},
      {"context.go", "tree_test.go", false},
      // A name that is all mark, and a dot file.
      {"test_", "_test", false},
      {".test.js", "js", false},
  };
  // The answer must not depend on which path comes first, so each case is asked both ways round.
  for (const Case& c : cases) {
    EXPECT_EQ(IsOwnTestPair(c.a, c.b), c.own) << c.a << " " << c.b;
    EXPECT_EQ(IsOwnTestPair(c.b, c.a), c.own) << c.b << " " << c.a;
  }
}

TEST(TemporalCoupling, OwnTestPairsLeftOutWhereThePolicySays) {
  TestRepo repo;
  // Three files changed together three times give three pairs, each with 3 shared commits at ratio
  // 1.0. A pair can then go missing through the policy alone, not through a threshold.
  for (double d : {30, 29, 28}) change(repo, {"form.go", "form_test.go", "render.go"}, d);
  // Builds the history and the inputs by hand because the rules have to be passed in. A new
  // history for each call keeps the two runs apart.
  auto run = [&](const policy::Policy& rules) {
    const history::GitHistory history(Context::Background(), git::Git(repo.Path()), 12, DefaultFileExtensions());
    return FindAnalysis("temporal_coupling")
        ->Run(RunInputs{Context::Background(), history, 12, 0, 0, DefaultFileExtensions(), rules});
  };
  policy::Policy rules = policy::Builtin(policy::kStandard);
  auto all = run(rules);
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(SummaryInt(all->Summary, "pairs_above_threshold"), 3);
  EXPECT_FALSE(all->Summary.contains("own_test_pairs_left_out"));

  // This switch is the sole difference between the two runs. The total falls from 3 to 2 and the
  // pair taken out is counted under its own key, which the first run does not write at all.
  rules.Coupling.SkipOwnTests = true;
  auto kept = run(rules);
  ASSERT_TRUE(kept) << kept.error().Message();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const CouplingItem& i : kestrova::testing::As<std::vector<CouplingItem>>(kept->Items)) {
    pairs.emplace_back(i.FileA, i.FileB);
  }
  // The test still couples with the other file: only its own source's pair is expected.
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"form.go", "render.go"},
                                                                     {"form_test.go", "render.go"}}));
  EXPECT_EQ(SummaryInt(kept->Summary, "pairs_above_threshold"), 2);
  EXPECT_EQ(SummaryInt(kept->Summary, "own_test_pairs_left_out"), 1);
}

}  // namespace
}  // namespace kestrova::analyzer
