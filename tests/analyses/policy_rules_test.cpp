// The policy's rules for the path-based analyses, on one repository: sweeps and release bumps,
// vendored code, files gone since, dead code by age, silos ranked by their owner's commits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analyses/dead_code/dead_code.h"
#include "analyses/hotspots/hotspots.h"
#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyses/temporal_coupling/temporal_coupling.h"
#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/trends.h"
#include "history/git_history.h"
#include "support/repo.h"
#include "support/results.h"

namespace kestrova::analyzer {
namespace {

using testing::Author;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TestRepo;

const Author A{"Alice", "alice@example.com"};
const Author B{"Bob", "bob@example.com"};
const Author C{"Carol", "carol@example.com"};

constexpr int kLibFiles = 58;  // with core.go and version.go, a sweep changes 60 files

std::string lib(int i) {
  return "lib/x" + std::to_string(i) + ".go";
}

// Oldest first: dead files from before the window; core.go, 40 commits by Alice; two 60-file
// sweeps by Carol; version.go, one fix by Alice and three release bumps by Bob; vendored code;
// gone.go, changed and then removed; tiny_test.go, 3 commits by Bob, the most recent.
class PolicyRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = new TestRepo();
    TestRepo& r = *repo_;
    r.CommitFiles({{"older.go", "1"}}, "Add older", A, 700);
    r.CommitFiles({{"old.go", "1"}}, "Add old", A, 500);
    std::map<std::string, std::string> libs;
    for (int i = 0; i < kLibFiles; ++i) libs[lib(i)] = "0";
    r.CommitFiles(libs, "Add the library", A, 450);
    r.CommitFiles({{"a_dead.go", "1"}}, "Add a_dead", A, 400);
    for (int i = 0; i < 40; ++i) r.CommitFiles({{"core.go", std::to_string(i)}}, "Work on core", A, 300 - i);
    r.CommitFiles({{"version.go", "0"}}, "Fix version parse", A, 200);
    for (int i = 1; i <= 3; ++i) r.CommitFiles({{"version.go", std::to_string(i)}}, "Bump for release", B, 150 - i);
    for (const char* sweep : {"Apply formatting", "Apply license header"}) {
      std::map<std::string, std::string> all;
      for (int i = 0; i < kLibFiles; ++i) all[lib(i)] = sweep;
      all["core.go"] = sweep;
      all["version.go"] = sweep;
      r.CommitFiles(all, sweep, C, sweep[6] == 'f' ? 100 : 90);
    }
    for (int i = 0; i < 3; ++i) r.CommitFiles({{"src/_vendor/pkg/lib.go", std::to_string(i)}}, "Vendor", A, 80 - i);
    for (int i = 0; i < 4; ++i) r.CommitFiles({{"gone.go", std::to_string(i)}}, "Work on gone", A, 70 - i);
    r.Remove("gone.go");
    r.Commit("Remove gone", A, 60);
    for (int i = 0; i < 3; ++i) r.CommitFiles({{"tiny_test.go", std::to_string(i)}}, "Test", B, 20 - i);
  }
  static void TearDownTestSuite() {
    delete repo_;
    repo_ = nullptr;
  }

  static policy::Policy calibrating() {
    policy::Policy p = policy::Standard();
    p.Mechanical.MaxFiles = 50;
    p.Mechanical.Subjects = {"(?i)^bump for release\\b"};
    p.Scope.VendoredPaths = {"_vendor/"};
    p.Scope.TrackedOnly = true;
    p.Silos.RankByCommits = true;
    p.DeadCode.OldestFirst = true;
    return p;
  }

  // A run's history and the result of one analysis on it, under the rules.
  struct Run {
    std::unique_ptr<history::GitHistory> History;
    Result Of;
  };
  static Run run(std::string_view analysis, const policy::Policy& rules) {
    history::PathSelection selection;
    for (const std::string& text : rules.Scope.VendoredPaths)
      selection.Vendored.push_back(*history::PathPattern::Parse(text));
    const std::vector<std::string> exts{"go"};
    auto h = std::make_unique<history::GitHistory>(Context::Background(), git::Git(repo_->Path()), 12, exts, selection);
    auto r = FindAnalysis(analysis)->Run(RunInputs{Context::Background(), *h, 12, 0, 50000, exts, rules});
    EXPECT_TRUE(r) << analysis << ": " << (r ? "" : r.error().Message());
    Result out = r ? std::move(*r) : Result{};
    out.Rules = std::make_shared<const policy::Policy>(rules);
    return {std::move(h), std::move(out)};
  }

  static TestRepo* repo_;
};

TestRepo* PolicyRules::repo_ = nullptr;

std::vector<std::string> hotspotPaths(const Result& r) {
  return testing::ListPaths<HotspotItem>(r);
}

std::string SiloWords(const Result& r) {
  const Analysis& a = KnowledgeSilosAnalysis();
  return a.Words(r, *a.SeverityOf(r));
}

bool hasLibPair(const Result& r) {
  const auto& pairs = testing::ListItems<CouplingItem>(r);
  return std::any_of(pairs.begin(), pairs.end(), [](const CouplingItem& p) { return p.FileA.starts_with("lib/"); });
}

// Each analysis that judges, standard and calibrating: what the sweeps, the bumps, vendored code
// and the file gone since did to its list, and the count it says.
TEST_F(PolicyRules, MechanicalCommitsVendoredAndGoneFilesLeaveTheJudgingAnalyses) {
  const policy::Policy standard = policy::Standard(), rules = calibrating();
  const std::string key(history::kMechanicalCommitsKey);
  for (const policy::Policy* p : {&standard, &rules}) {
    const bool on = p == &rules;
    SCOPED_TRACE(on ? "calibrating" : "standard");

    const Run hot = run(name::Hotspots, *p);
    const std::vector<std::string> paths = hotspotPaths(hot.Of);
    for (const std::string& gone : {lib(0), std::string("gone.go"), std::string("src/_vendor/pkg/lib.go")}) {
      EXPECT_EQ(std::find(paths.begin(), paths.end(), gone) != paths.end(), !on) << gone;
    }
    const auto& items = testing::ListItems<HotspotItem>(hot.Of);
    const auto version =
        std::find_if(items.begin(), items.end(), [](const auto& i) { return i.Filepath == "version.go"; });
    ASSERT_NE(version, items.end());
    EXPECT_EQ(version->ChurnCount, on ? 1 : 6);  // the fix alone, or with three bumps and two sweeps
    EXPECT_EQ(hot.Of.Summary.contains(key), on);

    const Run silos = run(name::KnowledgeSilos, *p);
    const auto& owned = testing::ListItems<SiloItem>(silos.Of);
    std::vector<std::string> siloPaths;
    for (const SiloItem& s : owned) siloPaths.push_back(s.Filepath);
    if (on) {
      // The 40/40 file ahead of the 3/3 one; the bumped, vendored and gone files are no silos.
      EXPECT_THAT(siloPaths, ElementsAre("core.go", "tiny_test.go"));
      EXPECT_EQ(owned.front().MainContributorCommits, 40);
      EXPECT_THAT(SiloWords(silos.Of), HasSubstr("by Alice (40)"));
    } else {
      EXPECT_EQ(siloPaths.front(), "tiny_test.go");
      EXPECT_THAT(siloPaths, ::testing::Contains("src/_vendor/pkg/lib.go"));
      EXPECT_THAT(SiloWords(silos.Of), HasSubstr("dominated by Bob."));
    }

    // The sweeps made Carol the main contributor of the 58 library files, and so the bus factor.
    Trends trends;
    ASSERT_TRUE(ComputeOwnership(*silos.History, trends, *p));
    EXPECT_EQ(trends.Bus.FilesAnalyzed, on ? 3 : 63);
    EXPECT_EQ(trends.Bus.Authors, 1);
    EXPECT_EQ(trends.Bus.FilesCovered, on ? 2 : kLibFiles);

    const Run coupling = run(name::TemporalCoupling, *p);
    EXPECT_EQ(hasLibPair(coupling.Of), !on);
    EXPECT_EQ(SummaryInt(coupling.Of.Summary, "pairs_above_threshold"), on ? 0 : kLibFiles * (kLibFiles - 1) / 2);

    for (const Result* r : {&hot.Of, &silos.Of, &coupling.Of}) {
      EXPECT_EQ(r->Summary.contains(key), on) << r->Name;
      if (on) {
        EXPECT_EQ(SummaryInt(r->Summary, key), 5) << r->Name;  // two sweeps, three bumps
      }
    }
  }
}

// Dead code reads every commit: the files only the sweeps changed were changed in the window.
TEST_F(PolicyRules, DeadCodeStillReadsTheSweepsAndListsTheOldestFirst) {
  const Run plain = run(name::DeadCode, policy::Standard());
  const Run judged = run(name::DeadCode, calibrating());
  EXPECT_THAT(testing::ListPaths<DeadFileItem>(plain.Of), ElementsAre("a_dead.go", "old.go", "older.go"));
  const auto dead = testing::ListItems<DeadFileItem>(judged.Of);
  EXPECT_THAT(testing::ListPaths<DeadFileItem>(judged.Of), ElementsAre("older.go", "old.go", "a_dead.go"));
  for (const DeadFileItem& d : testing::ListItems<DeadFileItem>(plain.Of)) EXPECT_EQ(d.AgeMonths, -1);
  // 700, 500 and 400 days back: whole months, oldest most.
  EXPECT_GE(dead[0].AgeMonths, 22);
  EXPECT_GT(dead[0].AgeMonths, dead[1].AgeMonths);
  EXPECT_GT(dead[1].AgeMonths, dead[2].AgeMonths);
  EXPECT_GE(dead[2].AgeMonths, 12);
  // core, version, tiny_test and gone.go; the vendored file too where it is read.
  EXPECT_EQ(SummaryInt(judged.Of.Summary, "touched_in_period"), kLibFiles + 4);
  EXPECT_EQ(SummaryInt(plain.Of.Summary, "touched_in_period"), kLibFiles + 5);
  EXPECT_FALSE(judged.Of.Summary.contains(std::string(history::kMechanicalCommitsKey)));
}

}  // namespace
}  // namespace kestrova::analyzer
