#include "cli/summary.h"

#include <array>
#include <map>
#include <string_view>

#include "platform/gofmt.h"

namespace kestrova::cli {
namespace {

constexpr std::array<std::string_view, 8> summaryOrder{
    "hotspots",          "complexity_churn", "velocity_trend",   "knowledge_silos",
    "dead_code",         "temporal_coupling", "merge_discipline", "ai_governance",
};

const std::map<std::string_view, std::string_view>& totalsTable() {
  static const std::map<std::string_view, std::string_view> t{
      {"hotspots", "tracked_files"},       {"dead_code", "dead_total"},
      {"complexity_churn", "files_considered"}, {"knowledge_silos", "silos_found"},
      {"temporal_coupling", "pairs_above_threshold"}, {"merge_discipline", "total_merges"},
      {"ai_governance", "total_commits"},
  };
  return t;
}

}  // namespace

int64_t totalForAnalyzer(const std::string& name, const analyzer::Summary& summary) {
  auto it = totalsTable().find(name);
  if (it == totalsTable().end()) return 0;
  return analyzer::SummaryInt(summary, std::string(it->second));
}

std::string summaryValueText(const analyzer::SummaryValue& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return platform::FormatFloatV(*d);
  return std::get<std::string>(v);
}

std::string renderSummary(const std::string& repoPath, int64_t months, const analyzer::Report& report) {
  std::string s = "Kestrova \u00b7 analyzing " + repoPath + " over the last " + std::to_string(months) + " months\n\n";
  for (std::string_view name : summaryOrder) {
    auto it = report.Results.find(std::string(name));
    if (it == report.Results.end()) continue;
    const analyzer::Result& r = it->second;
    int64_t count = analyzer::ItemsLen(r.Items);
    int64_t total = totalForAnalyzer(std::string(name), r.Summary);
    s += name;
    s += " \u00b7 " + std::to_string(r.ExecutionMS) + "ms \u00b7 ";
    if (count < total) {
      s += std::to_string(count) + "/" + std::to_string(total) + " items (capped by --max-results)\n";
    } else {
      s += std::to_string(count) + " items\n";
    }
    for (const auto& [key, value] : r.Summary) s += "  " + key + ": " + summaryValueText(value) + "\n";
  }
  return s;
}

}  // namespace kestrova::cli
