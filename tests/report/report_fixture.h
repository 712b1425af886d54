#pragma once
// A complete report with every table filled, for page tests, the browser check and the bench.
#include <cstdint>
#include <string>
#include <vector>

#include "analyses/ai_governance/ai_governance.h"
#include "analyses/complexity_churn/complexity_churn.h"
#include "analyses/dead_code/dead_code.h"
#include "analyses/hotspots/hotspots.h"
#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyses/merge_discipline/merge_discipline.h"
#include "analyses/temporal_coupling/temporal_coupling.h"
#include "analyses/velocity_trend/velocity_trend.h"
#include "analyzer/model.h"

namespace kestrova::report::testing {

inline analyzer::Report fullReport(int rows) {
  using namespace analyzer;
  Report r;
  r.Options = ReportOptions{50000, {"php", "js", "ts", "py", "go", "rb"}, rows, "2025-06-30", "2024-06-30", {}, {}, {}};
  auto path = [](int i) {
    // Some deep, some long unbroken: both must wrap instead of overflowing the column.
    if (i % 7 == 3)
      return "src/generated/VeryLongGeneratedFileNameWithoutAnyBreakOpportunity_" + std::to_string(i) + ".ts";
    return "src/module_" + std::to_string(i % 5) + "/internal/handlers/file_" + std::to_string(i) + ".go";
  };
  std::vector<HotspotItem> hot;
  std::vector<ComplexityChurnItem> cc;
  std::vector<SiloItem> silo;
  std::vector<DeadFileItem> dead;
  std::vector<CouplingItem> pairs;
  for (int i = 0; i < rows; ++i) {
    hot.push_back({path(i), 60 - i, 0.5 - i * 0.004});
    cc.push_back({path(i), 40 - i / 2, 1200 - i * 10, (40 - i / 2) * (1200 - i * 10)});
    silo.push_back({path(i), i % 2 ? "Grace Hopper" : "Ada Lovelace <ada@example.org>", 9, 10, 0.9});
    dead.push_back({path(i), "2023-0" + std::to_string(1 + i % 9) + "-15"});
    pairs.push_back({path(i), path(i + 1), 12 - i % 5, 0.8 - i * 0.005});
  }
  r.Results["hotspots"] = {"hotspots", hot, Summary{{"tracked_files", int64_t{120}}, {"total_commits", int64_t{842}}},
                           3};
  r.Results["complexity_churn"] = {"complexity_churn", cc, Summary{{"files_considered", int64_t{rows}}}, 4};
  r.Results["knowledge_silos"] = {"knowledge_silos", silo, Summary{{"silos_found", int64_t{rows + 7}}}, 5};
  r.Results["dead_code"] = {"dead_code", dead,
                            Summary{{"tracked_files", int64_t{300}}, {"dead_total", int64_t{rows + 20}}}, 6};
  r.Results["temporal_coupling"] = {"temporal_coupling", pairs, Summary{{"pairs_above_threshold", int64_t{rows}}}, 7};
  r.Results["velocity_trend"] = {"velocity_trend", std::vector<VelocityTrendItem>{{300, 420, 122, 0.356}},
                                 Summary{{"trend_signal", std::string("maintenance_heavy")}}, 1};
  r.Results["merge_discipline"] = {"merge_discipline", MergeDisciplineItem{64, 40, 0.625, 5, 0.31, 2.25},
                                   Summary{{"discipline_signal", std::string("weak")},
                                           {"total_merges", int64_t{64}},
                                           {"self_merges", int64_t{40}},
                                           {"unique_reviewers", int64_t{5}},
                                           {"self_merge_ratio", 0.625}},
                                   2};
  r.Results["ai_governance"] = {
      "ai_governance",
      AIGovernanceItem{842,
                       120,
                       0.1425,
                       70,
                       0.5833,
                       31,
                       {{"Claude", "Co-Authored-By: Claude", 80}, {"GitHub Copilot", "(?i)copilot", 40}}},
      Summary{{"governance_signal", std::string("uncontrolled")},
              {"total_commits", int64_t{842}},
              {"ai_commits", int64_t{120}},
              {"ai_unreviewed", int64_t{70}},
              {"bot_commits", int64_t{31}},
              {"ai_commit_ratio", 0.1425},
              {"ai_unreviewed_ratio", 0.5833}},
      3};
  return r;
}

}  // namespace kestrova::report::testing
