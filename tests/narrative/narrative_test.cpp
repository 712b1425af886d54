#include "narrative/narrative.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "analyses/ai_governance/ai_governance.h"
#include "analyses/complexity_churn/complexity_churn.h"
#include "analyses/dead_code/dead_code.h"
#include "analyses/hotspots/hotspots.h"
#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyses/merge_discipline/merge_discipline.h"
#include "analyses/temporal_coupling/temporal_coupling.h"
#include "analyses/velocity_trend/velocity_trend.h"
#include "policy/policy.h"

namespace kestrova::narrative {
namespace {

using analyzer::Result;
using analyzer::Summary;

Result velocity(std::string signal, int64_t feat, int64_t fix, int64_t other, double ratio) {
  Result r{"velocity_trend", std::vector<analyzer::VelocityTrendItem>{{feat, fix, other, ratio}}, {}, 0};
  if (!signal.empty()) r.Summary["trend_signal"] = signal;
  return r;
}

Result hotspots(std::vector<analyzer::HotspotItem> items, int64_t tracked, int64_t commits) {
  return Result{"hotspots", std::move(items), Summary{{"tracked_files", tracked}, {"total_commits", commits}}, 0};
}

// n silos listed out of `found` (n when not given: the cap cut none).
Result silos(int n, int64_t found = -1) {
  std::vector<analyzer::SiloItem> items;
  for (int i = 0; i < n; ++i) items.push_back({"f" + std::to_string(i), i == 0 ? "Ada Lovelace" : "Bob", 9, 10, 0.9});
  return Result{"knowledge_silos", std::move(items), Summary{{"silos_found", found < 0 ? n : found}}, 0};
}

Result deadCode(int64_t tracked, int64_t dead) {
  return Result{"dead_code", std::vector<analyzer::DeadFileItem>{},
                Summary{{"tracked_files", tracked}, {"dead_total", dead}}, 0};
}

// n pairs listed out of `found` (n when not given).
Result coupling(int n, int64_t found = -1) {
  return Result{"temporal_coupling", std::vector<analyzer::CouplingItem>(n, {"a", "b", 3, 0.6}),
                Summary{{"pairs_above_threshold", found < 0 ? n : found}}, 0};
}

Result merges(Summary s) {
  return Result{"merge_discipline", analyzer::MergeDisciplineItem{}, std::move(s), 0};
}
Result ai(Summary s) {
  return Result{"ai_governance", analyzer::AIGovernanceItem{}, std::move(s), 0};
}

// Each analysis's section, as the narrative words it from a report of that analysis's result alone.
std::optional<Section> sectionFor(std::string_view name, const Result& r) {
  analyzer::Report report;
  report.Results[std::string(name)] = r;
  const std::string_view title = analyzer::FindAnalysis(name)->Title;
  for (Section& s : Build(report)) {
    if (s.Title == title) return std::move(s);
  }
  return std::nullopt;
}
std::optional<Section> velocitySection(const Result& r) {
  return sectionFor("velocity_trend", r);
}
std::optional<Section> hotspotSection(const Result& r) {
  return sectionFor("hotspots", r);
}
std::optional<Section> siloSection(const Result& r) {
  return sectionFor("knowledge_silos", r);
}
std::optional<Section> deadCodeSection(const Result& r) {
  return sectionFor("dead_code", r);
}
std::optional<Section> couplingSection(const Result& r) {
  return sectionFor("temporal_coupling", r);
}
std::optional<Section> mergeDisciplineSection(const Result& r) {
  return sectionFor("merge_discipline", r);
}
std::optional<Section> aiGovernanceSection(const Result& r) {
  return sectionFor("ai_governance", r);
}

std::vector<std::string> titles(const std::vector<Section>& ss) {
  std::vector<std::string> t;
  for (const auto& s : ss) t.push_back(s.Title);
  return t;
}

const std::string kMaintenanceTail =
    " More time is spent fixing than shipping new value. This is a common signal of accumulated technical debt "
    "slowing down the team.";

// ---- Build ----

TEST(Build, DormantRepositoryStopsAfterContext) {
  analyzer::Report r;
  r.Results["velocity_trend"] = velocity("no_data", 0, 0, 0, 0);
  r.Results["hotspots"] = hotspots({{"a.go", 30, 1.0}}, 10, 30);
  r.Results["knowledge_silos"] = silos(12);
  r.Results["dead_code"] = deadCode(8, 4);
  r.Results["merge_discipline"] = merges({{"discipline_signal", std::string("weak")}});
  const auto ss = Build(r);
  ASSERT_EQ(titles(ss), (std::vector<std::string>{"Velocity trend", "Analysis context"}));
  EXPECT_EQ(ss[0].Body, "No commits recorded in the analysis window. The repository appears dormant for this period.");
  EXPECT_EQ(ss[0].Severity, "info");
  EXPECT_EQ(ss[1].Body,
            "The repository had no commits in the analysis window. Hotspot, silo, dead-code and coupling metrics "
            "are not meaningful on a dormant history \xE2\x80\x94 re-run with a longer --period window if you expect "
            "activity further back.");
  EXPECT_EQ(ss[1].Severity, "info");
}

TEST(Build, DormantWithoutVelocityItemsGivesOnlyContext) {
  analyzer::Report r;
  r.Results["velocity_trend"] = Result{"velocity_trend", std::vector<analyzer::VelocityTrendItem>{},
                                       Summary{{"trend_signal", std::string("no_data")}}, 0};
  EXPECT_EQ(titles(Build(r)), (std::vector<std::string>{"Analysis context"}));
}

TEST(Build, EmptyResultsGiveOnlyMergeDiscipline) {
  const auto ss = Build(analyzer::Report{});
  ASSERT_EQ(ss.size(), 1u);
  EXPECT_EQ(ss[0].Title, "Merge discipline");
  EXPECT_EQ(ss[0].Severity, "info");
  EXPECT_TRUE(ss[0].Body.starts_with("No merge commits detected"));
}

TEST(Build, FullReportGivesSevenSectionsInOrder) {
  analyzer::Report r;
  r.Results["ai_governance"] = ai({{"governance_signal", std::string("clean")}, {"total_commits", int64_t{40}}});
  r.Results["merge_discipline"] = merges({{"discipline_signal", std::string("solo")}});
  r.Results["temporal_coupling"] = coupling(2);
  r.Results["dead_code"] = deadCode(8, 1);
  r.Results["knowledge_silos"] = silos(1);
  r.Results["hotspots"] = hotspots({{"a.go", 3, 0.1}}, 10, 30);
  r.Results["velocity_trend"] = velocity("healthy", 5, 1, 1, 0.7);
  r.Results["complexity_churn"] =
      Result{"complexity_churn", std::vector<analyzer::ComplexityChurnItem>{{"a", 1, 2, 2}}, {}, 0};
  EXPECT_EQ(titles(Build(r)), (std::vector<std::string>{"Velocity trend", "Hotspots", "Knowledge silos", "Dead code",
                                                        "Temporal coupling", "Merge discipline", "AI governance"}));
}

// ---- velocity ----

TEST(VelocitySection, SentencesAndSeverity) {
  struct Case {
    std::string signal;
    int64_t feat, fix, other;
    double ratio;
    std::string body;
    std::string severity;
  };
  const Case cases[] = {
      {"maintenance_heavy", 7, 10, 3, 0.35,
       "Over the analysis window, this repository recorded 20 commits: 7 feature commits, 10 fixes and 3 other "
       "changes. The feature ratio stands at 35%, classifying the project as \"maintenance heavy\"." +
           kMaintenanceTail,
       "warning"},
      {"firefighting", 1, 9, 0, 0.1,
       "Over the analysis window, this repository recorded 10 commits: 1 feature commits, 9 fixes and 0 other "
       "changes. The feature ratio stands at 10%, classifying the project as \"firefighting\".",
       "info"},
      // No signal reads as "unknown"; 0.125 prints 12 (exact half to even).
      {"", 1, 7, 0, 0.125,
       "Over the analysis window, this repository recorded 8 commits: 1 feature commits, 7 fixes and 0 other "
       "changes. The feature ratio stands at 12%, classifying the project as \"unknown\".",
       "info"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    auto s = velocitySection(velocity(c.signal, c.feat, c.fix, c.other, c.ratio));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Title, "Velocity trend");
    EXPECT_EQ(s->Body, c.body);
    EXPECT_EQ(s->Severity, c.severity);
  }
}

TEST(VelocitySection, NeedsVelocityItems) {
  EXPECT_FALSE(velocitySection(Result{"velocity_trend", std::vector<analyzer::VelocityTrendItem>{}, {}, 0}));
  EXPECT_FALSE(velocitySection(Result{"velocity_trend", std::vector<analyzer::HotspotItem>{{"a", 1, 1}}, {}, 0}));
}

// ---- hotspots ----

TEST(HotspotSection, ThresholdAndQuotedPath) {
  struct Case {
    int64_t churn;
    std::string severity;
  };
  for (const auto& c : {Case{7, "info"}, Case{8, "warning"}}) {
    auto s = hotspotSection(hotspots({{"src/a b.go", c.churn, 0.5}, {"b.go", 1, 0.1}}, 120, 300));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Severity, c.severity);
    EXPECT_NE(s->Body.find("The top hotspot is \"src/a b.go\" with " + std::to_string(c.churn) +
                           " commits \xE2\x80\x94 it is the strongest candidate for a focused refactoring effort."),
              std::string::npos)
        << s->Body;
  }
  // %q escapes quotes and backslashes inside the path.
  auto s = hotspotSection(hotspots({{"we\"ird\\name", 1, 0.5}}, 1, 1));
  ASSERT_TRUE(s);
  EXPECT_NE(s->Body.find("\"we\\\"ird\\\\name\""), std::string::npos) << s->Body;
  EXPECT_FALSE(hotspotSection(hotspots({}, 1, 1)));
}

// Where the policy asks the top file to draw a share of the commits as well, a busy repository's
// top file at eight changes is no warning, and the paragraph gives the share that decided.
TEST(HotspotSection, AShareOfTheCommitsDecidesWhereThePolicySays) {
  struct Case {
    int64_t churn;
    double share;
    std::string severity;
  };
  auto rules = std::make_shared<policy::Policy>(policy::Builtin(policy::kStandard));
  rules->Hotspots.WarningShare = 0.05;
  for (const Case& c :
       {Case{25, 0.0098, "info"}, Case{28, 0.0515, "warning"}, Case{7, 0.5, "info"}, Case{8, 0.05, "warning"}}) {
    Result r = hotspots({{"a.rb", c.churn, c.share}}, 1401, 2542);
    r.Rules = rules;
    auto s = hotspotSection(r);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Severity, c.severity) << c.churn << " " << c.share;
    EXPECT_NE(s->Body.find("with " + std::to_string(c.churn) + " commits (" + analyzer::FormatPercent(c.share, 1) +
                           " of them) \xE2\x80\x94"),
              std::string::npos)
        << s->Body;
    // Below the share no file is singled out for refactoring.
    EXPECT_EQ(s->Body.ends_with("so the change is spread rather than concentrated."), c.share < 0.05) << s->Body;
  }
}

// The paragraph counts the files changed in the window and the hotspots found over all of them
// (the analysis's own counts, which --max-results does not cut), not the files the list holds;
// a result read back from a report, which holds no counts, counts the files it lists.
TEST(HotspotSection, CountsTheFilesChangedAndTheHotspotsFound) {
  struct Case {
    std::string name;
    std::optional<std::pair<int64_t, int64_t>> counts;  // critical, warning
    std::string middle;
  };
  const std::vector<Case> cases{
      {"some critical", std::pair<int64_t, int64_t>{37, 175},
       "212 files were changed 8 times or more (37 of them 20 times or more)."},
      {"none critical", std::pair<int64_t, int64_t>{0, 1}, "1 file was changed 8 times or more."},
      {"all critical", std::pair<int64_t, int64_t>{3, 0}, "3 files were changed 20 times or more."},
      {"none", std::pair<int64_t, int64_t>{0, 0}, "no file was changed 8 times or more."},
      {"read back", std::nullopt, "2 files were changed 8 times or more (1 of them 20 times or more)."},
  };
  for (const Case& c : cases) {
    Result r = hotspots({{"a.go", 25, 0.5}, {"b.go", 9, 0.2}, {"c.go", 7, 0.1}}, 1692, 2301);
    if (c.counts) r.Internal = {{"critical_count", c.counts->first}, {"warning_count", c.counts->second}};
    auto s = hotspotSection(r);
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->Body.substr(0, s->Body.find(" The top hotspot")),
              "Out of the 1692 files changed in the window's 2301 commits, " + c.middle)
        << c.name;
  }
}

// ---- silos ----

TEST(SiloSection, CountThresholds) {
  const std::string head = " file(s) are owned by a single contributor above the 70% concentration threshold.";
  const std::string tail =
      " This level of concentration is a serious organizational risk that should be addressed through pair "
      "programming, code review rotation, or targeted documentation.";
  // The thresholds and the words read the silos found, not the ones a capped list shows.
  struct Case {
    int listed;
    int64_t found;
    std::string severity;
    bool tail;
  };
  for (const auto& c : {Case{1, 1, "info", false}, Case{2, 2, "info", false}, Case{3, 3, "warning", false},
                        Case{9, 9, "warning", false}, Case{10, 10, "critical", true}, Case{2, 3, "warning", false},
                        Case{2, 62, "critical", true}}) {
    SCOPED_TRACE(c.found);
    auto s = siloSection(silos(c.listed, c.found));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Severity, c.severity);
    const std::string want =
        std::to_string(c.found) + head +
        " This creates \"bus factor\" risk \xE2\x80\x94 if these contributors become unavailable, the team loses "
        "direct expertise on critical code. The most concentrated area is dominated by Ada Lovelace." +
        (c.tail ? tail : "");
    EXPECT_EQ(s->Body, want);
  }
  auto none = siloSection(silos(0));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Severity, "info");
  EXPECT_EQ(
      none->Body,
      "No significant knowledge silos were detected. Ownership of files is well distributed across contributors.");
  EXPECT_FALSE(siloSection(Result{"knowledge_silos", analyzer::Items{}, {}, 0}));
}

// ---- dead code ----

TEST(DeadCodeSection, RatioThresholdsAndRounding) {
  const std::string tail =
      " A dead code ratio above 50% strongly suggests the codebase contains large areas of forgotten or abandoned "
      "functionality.";
  struct Case {
    int64_t tracked, dead;
    std::string percent, severity;
    bool tail;
  };
  const Case cases[] = {
      {8, 1, "12", "info", false},                                     // 12.5 -> 12
      {8, 2, "25", "warning", false}, {8, 3, "38", "warning", false},  // 37.5 -> 38
      {8, 4, "50", "critical", true}, {3, 2, "67", "critical", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dead);
    auto s = deadCodeSection(deadCode(c.tracked, c.dead));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Title, "Dead code");
    EXPECT_EQ(s->Severity, c.severity);
    EXPECT_EQ(s->Body, std::to_string(c.dead) + " out of " + std::to_string(c.tracked) + " tracked files (" +
                           c.percent +
                           "%) have not been modified during the analysis period. These are candidates for review: "
                           "either they are stable and valuable, or they are obsolete code that should be removed to "
                           "reduce maintenance surface." +
                           (c.tail ? tail : ""));
  }
  EXPECT_FALSE(deadCodeSection(deadCode(0, 3)));
  // A count stored as a double truncates: 12.9 tracked files read as 12.
  auto s = deadCodeSection(Result{"dead_code", {}, Summary{{"tracked_files", 12.9}, {"dead_total", int64_t{3}}}, 0});
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Body.starts_with("3 out of 12 tracked files (25%)")) << s->Body;
}

// ---- coupling ----

TEST(CouplingSection, PairCounts) {
  auto zero = couplingSection(coupling(0));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->Severity, "info");
  EXPECT_EQ(zero->Body,
            "No significant temporal coupling detected. Files tend to evolve independently \xE2\x80\x94 a positive "
            "signal for modularity.");
  // {listed, found}: the count and the severity are of the pairs found, not of a capped list.
  for (auto [listed, found] : {std::pair{9, 9}, std::pair{10, 10}, std::pair{2, 663}}) {
    SCOPED_TRACE(found);
    auto s = couplingSection(coupling(listed, found));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Title, "Temporal coupling");
    EXPECT_EQ(s->Severity, found >= 10 ? "warning" : "info");
    EXPECT_EQ(s->Body, std::to_string(found) +
                           " file pair(s) are modified together in the same commit more than 50% of the time. These "
                           "hidden dependencies make changes riskier \xE2\x80\x94 touching one file often forces "
                           "touching the other, even when that is not obvious from the code structure.");
  }
  EXPECT_FALSE(couplingSection(Result{"temporal_coupling", analyzer::MergeDisciplineItem{}, {}, 0}));
}

// ---- merge discipline ----

TEST(MergeDisciplineSection, SignalsPickSentenceAndSeverity) {
  const Summary figures{{"total_merges", int64_t{12}},
                        {"self_merges", int64_t{9}},
                        {"unique_reviewers", int64_t{2}},
                        {"self_merge_ratio", 0.75}};
  const std::string base =
      "Over the analysis window, 12 merge commits were performed by 2 distinct reviewers. 9 merges (75%) were "
      "self-merges where the merger was also the sole author of the merged code.";
  struct Case {
    std::string signal, severity, tail;
  };
  const Case cases[] = {
      {"weak", "critical",
       " Review discipline is weak \xE2\x80\x94 most code is merged by its own author without external review. This "
       "increases the risk of bugs and knowledge silos. Enforce pull request reviews as a team practice."},
      {"adequate", "warning",
       " Review discipline is moderate. Consider reducing self-merges by requiring at least one external review "
       "before merging."},
      {"solo", "info",
       " This appears to be a solo project or a team with a single integrator. Merge discipline metrics are less "
       "meaningful in this context."},
      {"exemplary", "info",
       " The team demonstrates strong review discipline \xE2\x80\x94 code is consistently reviewed by someone other "
       "than the author before merging."},
      {"surprising", "info", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    Summary s = figures;
    s["discipline_signal"] = c.signal;
    auto sec = mergeDisciplineSection(merges(s));
    ASSERT_TRUE(sec);
    EXPECT_EQ(sec->Title, "Merge discipline");
    EXPECT_EQ(sec->Severity, c.severity);
    EXPECT_EQ(sec->Body, base + c.tail);
  }
}

TEST(MergeDisciplineSection, NoSignalFallsBack) {
  const std::string text =
      "No merge commits detected in the analysis window. The team may use squash merges or rebase workflows "
      "\xE2\x80\x94 merge discipline metrics require standard merge commits to produce meaningful results.";
  for (const Summary& s : {Summary{}, Summary{{"discipline_signal", std::string("no_data")}},
                           Summary{{"discipline_signal", int64_t{3}}, {"total_merges", int64_t{5}}}}) {
    auto sec = mergeDisciplineSection(merges(s));
    ASSERT_TRUE(sec);
    EXPECT_EQ(sec->Severity, "info");
    EXPECT_EQ(sec->Body, text);
  }
}

// ---- AI governance ----

TEST(AIGovernanceSection, NoSignalNoSection) {
  EXPECT_FALSE(aiGovernanceSection(ai({})));
  EXPECT_FALSE(aiGovernanceSection(ai({{"governance_signal", std::string("no_data")}, {"total_commits", int64_t{9}}})));
}

TEST(AIGovernanceSection, SignalsPickSentenceAndSeverity) {
  const Summary figures{{"total_commits", int64_t{40}},
                        {"ai_commits", int64_t{10}},
                        {"ai_unreviewed", int64_t{4}},
                        {"ai_commit_ratio", 0.25},
                        {"ai_unreviewed_ratio", 0.4}};
  const std::string base =
      "Out of 40 commits, 10 (25%) carry AI-generated code signatures. Of these AI commits, 4 (40%) were merged "
      "without evidence of human review.";
  const std::string bots = " Additionally, 3 bot commits were detected.";
  struct Case {
    std::string signal;
    int64_t bots;
    std::string severity, body;
  };
  const Case cases[] = {
      {"clean", 0, "info", "Out of 40 commits in the analysis window, no AI-generated code signatures were detected."},
      {"clean", 3, "info",
       "Out of 40 commits in the analysis window, no AI-generated code signatures were detected. 3 bot commits "
       "(dependency updates, CI automations) were identified separately."},
      {"partial", 3, "warning",
       base + bots +
           " Some AI-generated code is reaching the codebase without formal review. Consider enforcing pull request "
           "reviews for all AI-assisted contributions to maintain quality standards."},
      {"uncontrolled", 0, "critical",
       base + " A significant portion of AI-generated code is merged without human review. This is a quality and "
              "governance risk \xE2\x80\x94 AI tools can introduce subtle bugs, security vulnerabilities, and "
              "unnecessary complexity. Enforce mandatory code reviews for all contributions."},
      {"governed", 0, "info",
       base +
           " AI-assisted code is present but appears well-governed \xE2\x80\x94 virtually all AI commits went through "
           "a review process before merging."},
      {"odd", 1, "info", base + " Additionally, 1 bot commits were detected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal + "/" + std::to_string(c.bots));
    Summary s = figures;
    s["governance_signal"] = c.signal;
    s["bot_commits"] = c.bots;
    auto sec = aiGovernanceSection(ai(s));
    ASSERT_TRUE(sec);
    EXPECT_EQ(sec->Title, "AI governance");
    EXPECT_EQ(sec->Severity, c.severity);
    EXPECT_EQ(sec->Body, c.body);
  }
}

TEST(AIGovernanceSection, IntegerRatioReadsAsFloat) {
  auto sec = aiGovernanceSection(ai({{"governance_signal", std::string("uncontrolled")},
                                     {"total_commits", int64_t{2}},
                                     {"ai_commits", int64_t{2}},
                                     {"ai_commit_ratio", int64_t{1}},
                                     {"ai_unreviewed", 2.0},
                                     {"ai_unreviewed_ratio", int64_t{1}}}));
  ASSERT_TRUE(sec);
  EXPECT_TRUE(
      sec->Body.starts_with("Out of 2 commits, 2 (100%) carry AI-generated code signatures. Of these AI "
                            "commits, 2 (100%) were merged"))
      << sec->Body;
}

}  // namespace
}  // namespace kestrova::narrative
