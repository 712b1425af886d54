#include <array>
#include <utility>

#include "analyzer/analyzer.h"
#include "platform/dates.h"

namespace kestrova::analyzer {

namespace {

struct Entry {
  const char* name;
  AnalyzerFn run;
};

// The fixed order of a run.
constexpr std::array kAnalyzers{
    Entry{"hotspots", &RunHotspot},
    Entry{"dead_code", &RunDeadCode},
    Entry{"complexity_churn", &RunComplexityChurn},
    Entry{"velocity_trend", &RunVelocityTrend},
    Entry{"knowledge_silos", &RunKnowledgeSilo},
    Entry{"temporal_coupling", &RunTemporalCoupling},
    Entry{"merge_discipline", &RunMergeDiscipline},
    Entry{"ai_governance", &RunAIGovernance},
};

}  // namespace

std::vector<std::string> DefaultFileExtensions() { return {"php", "js", "ts", "py", "go", "rb"}; }

std::string gitSinceArg(int64_t months) {
  if (months < 1) months = 12;
  return std::to_string(months) + ".months ago";
}

ReportOptions buildReportOptions(int64_t months, int64_t maxResults, int64_t costPerDevDayCents,
                                 const std::vector<std::string>& extensions) {
  ReportOptions o;
  o.FileExtensions = extensions.empty() ? DefaultFileExtensions() : extensions;
  platform::Date today = platform::LocalToday();
  o.PeriodEnd = platform::FormatDate(today);
  o.PeriodStart = platform::FormatDate(platform::AddMonths(today, -static_cast<long long>(months)));
  o.CostPerDevDayCents = costPerDevDayCents;
  o.MaxResults = maxResults;
  return o;
}

kestrova::Result<Report> RunAll(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                                int64_t costPerDevDayCents, const std::vector<std::string>& extensions) {
  std::map<std::string, Result> results;
  for (const Entry& e : kAnalyzers) {
    auto r = e.run(ctx, g, months, maxResults, costPerDevDayCents, extensions);
    if (!r) return Fail(std::move(r.error()));
    results.emplace(e.name, std::move(*r));
  }
  Report rep;
  rep.Options = buildReportOptions(months, maxResults, costPerDevDayCents, extensions);
  rep.Results = std::move(results);
  return rep;
}

}  // namespace kestrova::analyzer
