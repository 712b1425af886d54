#include "report/view_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "analyses/ai_governance/ai_governance.h"
#include "analyses/complexity_churn/complexity_churn.h"
#include "analyses/dead_code/dead_code.h"
#include "analyses/hotspots/hotspots.h"
#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyses/merge_discipline/merge_discipline.h"
#include "analyses/temporal_coupling/temporal_coupling.h"
#include "analyses/velocity_trend/velocity_trend.h"

namespace kestrova::report {
namespace {

using analyzer::Report;
using analyzer::Result;
using analyzer::Summary;

std::vector<analyzer::HotspotItem> hotRows(int n) {
  return std::vector<analyzer::HotspotItem>(n, {"a.go", 3, 0.1});
}

ViewModel build(const Report& r) {
  return buildViewModel({}, "/x/repo", "0.4.0", r);
}

TEST(ViewModel, TotalsAndCapping) {
  struct Case {
    int rows;
    Summary summary;
    int64_t total;
    bool capped;
    std::string hint;
  };
  const Case cases[] = {
      {6, {{"tracked_files", int64_t{120}}}, 120, true, "Showing top 6 of 120"},
      {6, {{"tracked_files", int64_t{6}}}, 6, false, "6 item(s)"},
      {6, {{"tracked_files", int64_t{4}}}, 4, false, "6 item(s)"},  // fewer than shown: not capped
      {6, {}, 0, false, "6 item(s)"},                               // missing total never caps
      {6, {{"tracked_files", std::string("120")}}, 0, false, "6 item(s)"},
      {1, {{"tracked_files", int64_t{1}}}, 1, false, "1 item(s)"},
      {0, {{"tracked_files", int64_t{5}}}, 5, true, "Showing top 0 of 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint);
    Report r;
    r.Results["hotspots"] = Result{"hotspots", hotRows(c.rows), c.summary, 0};
    auto vm = build(r);
    EXPECT_EQ(vm.Hotspots.Returned(), c.rows);
    EXPECT_EQ(vm.Hotspots.Total, c.total);
    EXPECT_EQ(vm.Hotspots.Capped(), c.capped);
    EXPECT_EQ(vm.Hotspots.Hint(), c.hint);
    // A table shows for its rows, never for its total alone.
    EXPECT_EQ(vm.Hotspots.Shown(), c.rows > 0);
    EXPECT_EQ(vm.Kpis.TrackedFiles, c.total);
  }
}

TEST(ViewModel, EveryTableReadsItsOwnTotal) {
  Report r;
  r.Results["hotspots"] =
      Result{"hotspots", hotRows(2), Summary{{"tracked_files", int64_t{120}}, {"total_commits", int64_t{842}}}, 0};
  r.Results["complexity_churn"] = Result{"complexity_churn", std::vector<analyzer::ComplexityChurnItem>{{"a", 1, 2, 2}},
                                         Summary{{"files_considered", int64_t{11}}}, 0};
  r.Results["knowledge_silos"] = Result{"knowledge_silos", std::vector<analyzer::SiloItem>{{"a", "Ann", 9, 10, 0.9}},
                                        Summary{{"silos_found", int64_t{12}}}, 0};
  r.Results["dead_code"] = Result{"dead_code", std::vector<analyzer::DeadFileItem>{{"old.go", "2023-01-01"}},
                                  Summary{{"dead_total", 4.0}, {"tracked_files", int64_t{99}}}, 0};
  r.Results["temporal_coupling"] = Result{"temporal_coupling", std::vector<analyzer::CouplingItem>{{"a", "b", 3, 0.6}},
                                          Summary{{"pairs_above_threshold", int64_t{14}}}, 0};
  auto vm = build(r);
  EXPECT_EQ(vm.Kpis.TotalCommits, 842);
  EXPECT_EQ(vm.Hotspots.Total, 120);
  EXPECT_EQ(vm.ComplexityChurn.Total, 11);
  EXPECT_EQ(vm.KnowledgeSilos.Total, 12);
  EXPECT_EQ(vm.DeadCode.Total, 4);  // a count stored as 4.0
  EXPECT_EQ(vm.Kpis.DeadTotal, 4);
  EXPECT_EQ(vm.TemporalCoupling.Total, 14);
  EXPECT_EQ(vm.KnowledgeSilos.Rows.at(0).Item.MainContributor, "Ann");
  EXPECT_EQ(vm.DeadCode.Rows.at(0).Item.Filepath, "old.go");
}

TEST(ViewModel, ItemsOfAnotherKindStayEmptyButSummaryIsRead) {
  Report r;
  r.Results["hotspots"] =
      Result{"hotspots", std::vector<analyzer::DeadFileItem>{{"x", "y"}}, Summary{{"tracked_files", int64_t{7}}}, 0};
  r.Results["merge_discipline"] = Result{"merge_discipline", std::vector<analyzer::HotspotItem>{},
                                         Summary{{"discipline_signal", std::string("weak")}}, 0};
  r.Results["ai_governance"] =
      Result{"ai_governance", analyzer::MergeDisciplineItem{}, Summary{{"governance_signal", int64_t{1}}}, 0};
  r.Results["velocity_trend"] = Result{"velocity_trend", std::vector<analyzer::VelocityTrendItem>{},
                                       Summary{{"trend_signal", std::string("healthy")}}, 0};
  auto vm = build(r);
  EXPECT_TRUE(vm.Hotspots.Rows.empty());
  EXPECT_EQ(vm.Hotspots.Total, 7);
  EXPECT_FALSE(vm.MergeDiscipline.has_value());
  EXPECT_EQ(vm.Discipline.Word, "weak");
  EXPECT_FALSE(vm.AIGovernance.has_value());
  EXPECT_EQ(vm.Governance.Word, "");  // not a text
  EXPECT_EQ(vm.Kpis.FeatRatio, 0.0);
  EXPECT_EQ(vm.Kpis.TrendSignal, "healthy");
}

TEST(ViewModel, SingleRecordsAreCopied) {
  Report r;
  r.Results["merge_discipline"] = Result{"merge_discipline", analyzer::MergeDisciplineItem{12, 9, 0.75, 2, 0.2, 2.25},
                                         Summary{{"discipline_signal", std::string("weak")}}, 0};
  r.Results["ai_governance"] =
      Result{"ai_governance", analyzer::AIGovernanceItem{40, 10, 0.25, 4, 0.4, 3, {{"Claude", "p", 10}}},
             Summary{{"governance_signal", std::string("partial")}}, 0};
  r.Results["velocity_trend"] = Result{"velocity_trend", std::vector<analyzer::VelocityTrendItem>{{7, 10, 3, 0.35}},
                                       Summary{{"trend_signal", std::string("maintenance_heavy")}}, 0};
  auto vm = build(r);
  r.Results.clear();  // the view model owns its copies
  ASSERT_TRUE(vm.MergeDiscipline);
  EXPECT_EQ(vm.MergeDiscipline->Item.SelfMerges, 9);
  ASSERT_TRUE(vm.AIGovernance);
  ASSERT_EQ(vm.AIGovernance->Item.AISignatures.size(), 1u);
  EXPECT_EQ(vm.AIGovernance->Item.AISignatures[0].Tool, "Claude");
  EXPECT_EQ(vm.Governance.Word, "partial");
  EXPECT_DOUBLE_EQ(vm.Kpis.FeatRatio, 0.35);
  EXPECT_EQ(vm.Kpis.FeatRatioPercent, "35%");
  EXPECT_EQ(vm.Kpis.TrendSignal, "maintenance_heavy");  // underscores kept
}

TEST(ViewModel, EmptyReportGivesZeroValues) {
  analyzer::Report r;
  r.Options.PeriodEnd = "2025-06-30";
  std::vector<narrative::Section> sections{{"Merge discipline", "b", "info"}};
  auto vm = buildViewModel(sections, "", "0.4.0", r);
  EXPECT_EQ(vm.RepoName, ".");
  EXPECT_EQ(vm.CLIVersion, "0.4.0");
  EXPECT_EQ(vm.Options.PeriodEnd, "2025-06-30");
  ASSERT_EQ(vm.Narrative.size(), 1u);
  EXPECT_EQ(vm.Narrative[0].Section, sections[0]);
  EXPECT_EQ(vm.Kpis.TotalCommits, 0);
  EXPECT_TRUE(vm.Hotspots.Rows.empty());
  EXPECT_FALSE(vm.Hotspots.Capped());
  EXPECT_FALSE(vm.MergeDiscipline);
  EXPECT_FALSE(vm.AIGovernance);
  EXPECT_EQ(vm.Discipline.Word, "");
  EXPECT_EQ(vm.Discipline.Dot, "dot-muted");
  EXPECT_EQ(vm.Kpis.FeatRatioPercent, "0%");
  EXPECT_FALSE(vm.SignaturesShown());
}

TEST(ViewModel, RepoNameOfPaths) {
  struct Case {
    std::string path, name;
  };
  const Case cases[] = {
      {"C:\\work\\repo\\", "repo"},
      {"../proj", "proj"},
      {".", "."},
      {"", "."},
      {"/home/dev/acme", "acme"},
      {"/home/dev/acme///", "acme"},
      {"C:/work/mixed\\repo", "repo"},
      {"C:repo", "repo"},
      {"\\\\server\\share\\repo", "repo"},
      {"///", "\\"},
      {"\\", "\\"},
      {"C:\\", "\\"},
      {"\\\\server\\share", "\\"},
      {"repo", "repo"},
      {"a<b&c+d", "a<b&c+d"},
  };
  for (const auto& c : cases) EXPECT_EQ(repoNameOf(c.path), c.name) << "path " << c.path;
}

TEST(ViewModel, GeneratedAtIsLocalTimeToTheMinute) {
  std::tm t{};
  t.tm_year = 2025 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 59;
  t.tm_isdst = -1;
  EXPECT_EQ(formatGeneratedAt(t), "2025-03-07 09:05");
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&t));
  EXPECT_EQ(buildViewModel({}, "r", "0.4.0", analyzer::Report{}, when).GeneratedAt, "2025-03-07 09:05");
}

TEST(ViewModel, StatusDotOfEachSignalWord) {
  struct Case {
    std::string word, discipline, governance, severity;
  };
  const Case cases[] = {
      {"exemplary", "dot-ok", "dot-muted", "dot-muted"}, {"adequate", "dot-warn", "dot-muted", "dot-muted"},
      {"weak", "dot-cost", "dot-muted", "dot-muted"},    {"solo", "dot-muted", "dot-muted", "dot-muted"},
      {"clean", "dot-muted", "dot-ok", "dot-muted"},     {"governed", "dot-muted", "dot-ok", "dot-muted"},
      {"partial", "dot-muted", "dot-warn", "dot-muted"}, {"uncontrolled", "dot-muted", "dot-cost", "dot-muted"},
      {"warning", "dot-muted", "dot-muted", "dot-warn"}, {"critical", "dot-muted", "dot-muted", "dot-cost"},
      {"info", "dot-muted", "dot-muted", "dot-muted"},   {"no_data", "dot-muted", "dot-muted", "dot-muted"},
      {"", "dot-muted", "dot-muted", "dot-muted"},       {"Weak", "dot-muted", "dot-muted", "dot-muted"},
      {"clean ", "dot-muted", "dot-muted", "dot-muted"}, {"Critical", "dot-muted", "dot-muted", "dot-muted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("word \"" + c.word + "\"");
    EXPECT_EQ(disciplineDot(c.word), c.discipline);
    EXPECT_EQ(governanceDot(c.word), c.governance);
    EXPECT_EQ(severityDot(c.word), c.severity);
  }
}

TEST(ViewModel, SignalsAndSeveritiesCarryTheirDots) {
  Report r;
  r.Results["merge_discipline"] = Result{"merge_discipline", analyzer::MergeDisciplineItem{},
                                         Summary{{"discipline_signal", std::string("adequate")}}, 0};
  r.Results["ai_governance"] = Result{"ai_governance", analyzer::AIGovernanceItem{},
                                      Summary{{"governance_signal", std::string("uncontrolled")}}, 0};
  auto vm = buildViewModel({{"A", "a", "critical"}, {"B", "b", "info"}}, "/x/repo", "0.4.0", r);
  EXPECT_EQ(vm.Discipline.Dot, "dot-warn");
  EXPECT_EQ(vm.Governance.Dot, "dot-cost");
  ASSERT_EQ(vm.Narrative.size(), 2u);
  EXPECT_EQ(vm.Narrative[0].Dot, "dot-cost");
  EXPECT_EQ(vm.Narrative[1].Dot, "dot-muted");
  EXPECT_TRUE(vm.SummaryShown());
  // Missing analyses still give the cells a dot.
  auto empty = build(Report{});
  EXPECT_EQ(empty.Discipline.Dot, "dot-muted");
  EXPECT_EQ(empty.Governance.Dot, "dot-muted");
  EXPECT_FALSE(empty.SummaryShown());
}

// The ratio is multiplied by 100 in floating point first, then rounded half to even: the digits
// differ from rounding the exact ratio (0.165 is 0.16500000000000000777 but 0.165 * 100 is 16.5).
TEST(ViewModel, PercentRoundsTheScaledFloat) {
  const std::pair<double, std::string> cases[] = {
      {0.165, "16%"}, {0.005, "0%"},    {0.015, "2%"},   {0.995, "100%"},  {0.625, "62%"},
      {0.125, "12%"}, {0.135, "14%"},   {0.5833, "58%"}, {0.1425, "14%"},  {0.0, "0%"},
      {1.0, "100%"},  {-0.125, "-12%"}, {2.5, "250%"},   {0.9999, "100%"},
  };
  for (const auto& [ratio, want] : cases) EXPECT_EQ(percent(ratio), want) << ratio;
}

TEST(ViewModel, HighlightOnlyAboveOneHalf) {
  const std::pair<double, std::string> cases[] = {
      {0.5, ""}, {0.4999999, ""}, {0.5000000001, " hl-warn"}, {0.51, " hl-warn"}, {1.0, " hl-warn"},
      {0.0, ""}, {-1.0, ""},      {std::nan(""), ""},
  };
  for (const auto& [ratio, want] : cases) EXPECT_EQ(highlightAboveHalf(ratio, "hl-warn"), want) << ratio;
}

TEST(ViewModel, RowsAreRankedAndTheirFiguresPrinted) {
  Report r;
  r.Results["hotspots"] =
      Result{"hotspots", std::vector<analyzer::HotspotItem>{{"a", 3, 0.125}, {"b", 2, 0.135}, {"c", 1, 0.005}}, {}, 0};
  r.Results["complexity_churn"] =
      Result{"complexity_churn", std::vector<analyzer::ComplexityChurnItem>{{"a", 1, 2, 2}, {"b", 1, 1, 1}}, {}, 0};
  r.Results["knowledge_silos"] = Result{
      "knowledge_silos", std::vector<analyzer::SiloItem>{{"a", "Ann", 9, 10, 0.9}, {"b", "Bo", 33, 200, 0.165}}, {}, 0};
  r.Results["dead_code"] = Result{"dead_code", std::vector<analyzer::DeadFileItem>{{"old.go", "2023-01-01"}}, {}, 0};
  r.Results["temporal_coupling"] =
      Result{"temporal_coupling", std::vector<analyzer::CouplingItem>{{"a", "b", 3, 0.625}, {"c", "d", 2, 1.0}}, {}, 0};
  auto vm = build(r);
  ASSERT_EQ(vm.Hotspots.Rows.size(), 3u);
  EXPECT_EQ(vm.Hotspots.Rows[0].Derived, (Derived{{"rank", "1"}, {"churn_ratio_2dp", "0.12"}}));
  EXPECT_EQ(vm.Hotspots.Rows[1].Derived, (Derived{{"rank", "2"}, {"churn_ratio_2dp", "0.14"}}));
  EXPECT_EQ(vm.Hotspots.Rows[2].Derived, (Derived{{"rank", "3"}, {"churn_ratio_2dp", "0.01"}}));
  EXPECT_EQ(vm.Hotspots.Rows[2].Item.Filepath, "c");
  ASSERT_EQ(vm.ComplexityChurn.Rows.size(), 2u);
  EXPECT_EQ(vm.ComplexityChurn.Rows[1].Derived, (Derived{{"rank", "2"}}));
  ASSERT_EQ(vm.KnowledgeSilos.Rows.size(), 2u);
  EXPECT_EQ(vm.KnowledgeSilos.Rows[0].Derived, (Derived{{"rank", "1"}, {"concentration_percent", "90%"}}));
  EXPECT_EQ(vm.KnowledgeSilos.Rows[1].Derived, (Derived{{"rank", "2"}, {"concentration_percent", "16%"}}));
  ASSERT_EQ(vm.DeadCode.Rows.size(), 1u);
  EXPECT_EQ(vm.DeadCode.Rows[0].Derived, (Derived{{"rank", "1"}}));
  ASSERT_EQ(vm.TemporalCoupling.Rows.size(), 2u);
  EXPECT_EQ(vm.TemporalCoupling.Rows[0].Derived, (Derived{{"rank", "1"}, {"coupling_ratio_2dp", "0.62"}}));
  EXPECT_EQ(vm.TemporalCoupling.Rows[1].Derived, (Derived{{"rank", "2"}, {"coupling_ratio_2dp", "1.00"}}));
}

TEST(ViewModel, SingleRecordsGetTheirFiguresAndHighlights) {
  struct Case {
    analyzer::MergeDisciplineItem merge;
    analyzer::AIGovernanceItem ai;
    Derived mergeDerived, aiDerived;
  };
  const Case cases[] = {
      {{12, 9, 0.75, 2, 0.165, 2.25},
       {40, 30, 0.75, 4, 0.5, 3, {}},
       {{"self_merges_highlight", " hl-cost"},
        {"self_merge_ratio_percent", "75%"},
        {"reviewer_diversity_percent", "16%"},
        {"avg_commits_per_merge_1dp", "2.2"}},
       {{"ai_commits_highlight", " hl-warn"},
        {"ai_commit_ratio_percent", "75%"},
        {"ai_unreviewed_highlight", ""},
        {"ai_unreviewed_ratio_percent", "50%"}}},
      {{4, 2, 0.5, 3, 0.75, 2.35},
       {40, 4, 0.1, 3, 0.75, 0, {}},
       {{"self_merges_highlight", ""},
        {"self_merge_ratio_percent", "50%"},
        {"reviewer_diversity_percent", "75%"},
        {"avg_commits_per_merge_1dp", "2.4"}},
       {{"ai_commits_highlight", ""},
        {"ai_commit_ratio_percent", "10%"},
        {"ai_unreviewed_highlight", " hl-cost"},
        {"ai_unreviewed_ratio_percent", "75%"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.merge.SelfMergeRatio);
    Report r;
    r.Results["merge_discipline"] = Result{"merge_discipline", c.merge, {}, 0};
    r.Results["ai_governance"] = Result{"ai_governance", c.ai, {}, 0};
    auto vm = build(r);
    ASSERT_TRUE(vm.MergeDiscipline && vm.AIGovernance);
    EXPECT_EQ(vm.MergeDiscipline->Derived, c.mergeDerived);
    EXPECT_EQ(vm.AIGovernance->Derived, c.aiDerived);
  }
}

TEST(ViewModel, SignatureTableShowsOnlyWithSignatures) {
  Report r;
  r.Results["ai_governance"] = Result{"ai_governance", analyzer::AIGovernanceItem{}, {}, 0};
  EXPECT_FALSE(build(r).SignaturesShown());
  kestrova::testing::As<analyzer::AIGovernanceItem>(r.Results["ai_governance"].Items)
      .AISignatures.push_back({"Claude", "p", 1});
  EXPECT_TRUE(build(r).SignaturesShown());
}

}  // namespace
}  // namespace kestrova::report
