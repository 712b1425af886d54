#pragma once
// The analyses of a run, one entry each: everything that reads a report by analysis (the run, the
// terminal summary, the page, the narrative, the hub payload) finds an analysis here.
#include <cstdint>
#include <span>
#include <string_view>

#include "analyzer/analyzer.h"
#include "analyzer/model.h"

namespace kestrova::analyzer {

// The names results are keyed by.
namespace name {
inline constexpr std::string_view Hotspots = "hotspots";
inline constexpr std::string_view DeadCode = "dead_code";
inline constexpr std::string_view ComplexityChurn = "complexity_churn";
inline constexpr std::string_view VelocityTrend = "velocity_trend";
inline constexpr std::string_view KnowledgeSilos = "knowledge_silos";
inline constexpr std::string_view TemporalCoupling = "temporal_coupling";
inline constexpr std::string_view MergeDiscipline = "merge_discipline";
inline constexpr std::string_view AIGovernance = "ai_governance";
}  // namespace name

using AnalysisFn = Expected<Result> (*)(const RunInputs& in);

struct Analysis {
  std::string_view Name;
  AnalysisFn Run;
  // The summary count that the items are the top of ("" when the items are not a ranked list):
  // fewer items than this total means the list was capped.
  std::string_view TotalsKey;
  // Every key the summary holds, in key order; OptionalKeys are written only when they apply.
  std::span<const std::string_view> SummaryKeys;
  std::span<const std::string_view> OptionalKeys;
  // Position in the terminal summary, which leads with the file lists.
  int SummaryPosition = 0;
};

// In the order a run computes them.
std::span<const Analysis> Analyses();

// The entry of that name, or nullptr.
const Analysis* FindAnalysis(std::string_view name);

// In terminal-summary order.
std::span<const Analysis* const> AnalysesForSummary();

// The value of the analysis's totals key in its summary (0 when it has none).
int64_t TotalOf(std::string_view name, const Summary& summary);

// The result of that analysis in a report, or nullptr.
const Result* ResultOf(const Report& report, std::string_view name);

}  // namespace kestrova::analyzer
