#include "report/view_model.h"

#include <gtest/gtest.h>

#include <ctime>

namespace kestrova::report {
namespace {

using analyzer::Report;
using analyzer::Result;
using analyzer::Summary;

std::vector<analyzer::HotspotItem> hotRows(int n) { return std::vector<analyzer::HotspotItem>(n, {"a.go", 3, 0.1}); }

ViewModel build(const Report& r) { return buildViewModel({}, "/x/repo", "0.4.0", r); }

TEST(ViewModel, TotalsAndCapping) {
  struct Case {
    int rows;
    Summary summary;
    int64_t total;
    bool capped;
  };
  const Case cases[] = {
      {6, {{"tracked_files", int64_t{120}}}, 120, true},
      {6, {{"tracked_files", int64_t{6}}}, 6, false},
      {6, {{"tracked_files", int64_t{4}}}, 4, false},  // fewer than shown: not capped
      {6, {}, 0, false},                               // missing total never caps
      {6, {{"tracked_files", std::string("120")}}, 0, false},
      {0, {{"tracked_files", int64_t{5}}}, 5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    Report r;
    r.Results["hotspots"] = Result{"hotspots", hotRows(c.rows), c.summary, 0};
    auto vm = build(r);
    EXPECT_EQ(vm.Hotspots.Returned(), c.rows);
    EXPECT_EQ(vm.Hotspots.Total, c.total);
    EXPECT_EQ(vm.Hotspots.Capped(), c.capped);
    EXPECT_EQ(vm.Kpis.TrackedFiles, c.total);
  }
}

TEST(ViewModel, EveryTableReadsItsOwnTotal) {
  Report r;
  r.Results["hotspots"] = Result{"hotspots", hotRows(2), Summary{{"tracked_files", int64_t{120}}, {"total_commits", int64_t{842}}}, 0};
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
  EXPECT_EQ(vm.KnowledgeSilos.Items.at(0).MainContributor, "Ann");
  EXPECT_EQ(vm.DeadCode.Items.at(0).Filepath, "old.go");
}

TEST(ViewModel, ItemsOfAnotherKindStayEmptyButSummaryIsRead) {
  Report r;
  r.Results["hotspots"] = Result{"hotspots", std::vector<analyzer::DeadFileItem>{{"x", "y"}}, Summary{{"tracked_files", int64_t{7}}}, 0};
  r.Results["merge_discipline"] = Result{"merge_discipline", std::vector<analyzer::HotspotItem>{},
                                         Summary{{"discipline_signal", std::string("weak")}}, 0};
  r.Results["ai_governance"] = Result{"ai_governance", analyzer::MergeDisciplineItem{}, Summary{{"governance_signal", int64_t{1}}}, 0};
  r.Results["velocity_trend"] = Result{"velocity_trend", std::vector<analyzer::VelocityTrendItem>{},
                                       Summary{{"trend_signal", std::string("healthy")}}, 0};
  auto vm = build(r);
  EXPECT_TRUE(vm.Hotspots.Items.empty());
  EXPECT_EQ(vm.Hotspots.Total, 7);
  EXPECT_FALSE(vm.MergeDiscipline.has_value());
  EXPECT_EQ(vm.DisciplineSignal, "weak");
  EXPECT_FALSE(vm.AIGovernance.has_value());
  EXPECT_EQ(vm.GovernanceSignal, "");  // not a text
  EXPECT_EQ(vm.Kpis.FeatRatio, 0.0);
  EXPECT_EQ(vm.Kpis.TrendSignal, "healthy");
}

TEST(ViewModel, SingleRecordsAreCopied) {
  Report r;
  r.Results["merge_discipline"] = Result{"merge_discipline", analyzer::MergeDisciplineItem{12, 9, 0.75, 2, 0.2, 2.25},
                                         Summary{{"discipline_signal", std::string("weak")}}, 0};
  r.Results["ai_governance"] = Result{"ai_governance", analyzer::AIGovernanceItem{40, 10, 0.25, 4, 0.4, 3, {{"Claude", "p", 10}}},
                                      Summary{{"governance_signal", std::string("partial")}}, 0};
  r.Results["velocity_trend"] = Result{"velocity_trend", std::vector<analyzer::VelocityTrendItem>{{7, 10, 3, 0.35}},
                                       Summary{{"trend_signal", std::string("maintenance_heavy")}}, 0};
  auto vm = build(r);
  r.Results.clear();  // the view model owns its copies
  ASSERT_TRUE(vm.MergeDiscipline);
  EXPECT_EQ(vm.MergeDiscipline->SelfMerges, 9);
  ASSERT_TRUE(vm.AIGovernance);
  ASSERT_EQ(vm.AIGovernance->AISignatures.size(), 1u);
  EXPECT_EQ(vm.AIGovernance->AISignatures[0].Tool, "Claude");
  EXPECT_EQ(vm.GovernanceSignal, "partial");
  EXPECT_DOUBLE_EQ(vm.Kpis.FeatRatio, 0.35);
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
  EXPECT_EQ(vm.Narrative, sections);
  EXPECT_EQ(vm.Kpis.TotalCommits, 0);
  EXPECT_TRUE(vm.Hotspots.Items.empty());
  EXPECT_FALSE(vm.Hotspots.Capped());
  EXPECT_FALSE(vm.MergeDiscipline);
  EXPECT_FALSE(vm.AIGovernance);
  EXPECT_EQ(vm.DisciplineSignal, "");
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

}  // namespace
}  // namespace kestrova::report
