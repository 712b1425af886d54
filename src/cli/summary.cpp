#include "cli/summary.h"

#include "analyzer/analyses.h"
#include "analyzer/views.h"
#include "platform/gofmt.h"
#include "platform/strings.h"

namespace kestrova::cli {
int64_t totalForAnalyzer(const std::string& name, const analyzer::Summary& summary) {
  return analyzer::TotalOf(name, summary);
}

std::string summaryValueText(const analyzer::SummaryValue& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return platform::FormatFloatV(*d);
  return platform::VisibleText(std::get<std::string>(v));
}

std::string renderSummary(const std::string& repoPath, int64_t months, const analyzer::Report& report) {
  std::string s = "Kestrova \u00b7 analyzing " + platform::VisibleText(repoPath) + " over " +
                  analyzer::WindowText(months, report.Options) + "\n";
  for (const analyzer::ScopeLine& line : analyzer::ScopeLines(report.Options))
    s += line.Label + ": " + platform::VisibleText(line.Value) + "\n";
  s += "\n";
  for (const analyzer::Analysis* a : analyzer::AnalysesForSummary()) {
    const analyzer::Result* found = analyzer::ResultOf(report, a->Name);
    if (found == nullptr) continue;
    const analyzer::Result& r = *found;
    int64_t count = analyzer::ItemsLen(r.Items);
    int64_t total = analyzer::ItemsFound(a->Name, r, report.Options.MaxResults);
    s += a->Name;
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
