#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/git_history.h"
#include "platform/dates.h"
#include "platform/gofmt.h"

namespace kestrova::analyzer {

std::vector<std::string> DefaultFileExtensions() {
  return {"php", "js", "ts", "py", "go", "rb"};
}

ReportOptions buildReportOptions(int64_t months, int64_t maxResults, int64_t costPerDevDayCents,
                                 const std::vector<std::string>& extensions) {
  ReportOptions o;
  o.FileExtensions = extensions.empty() ? DefaultFileExtensions() : extensions;
  platform::Date today = platform::LocalToday();
  o.PeriodEnd = platform::FormatDate(today);
  o.PeriodStart = platform::FormatDate(platform::SubtractMonths(today, months));
  o.CostPerDevDayCents = costPerDevDayCents;
  o.MaxResults = maxResults;
  return o;
}

bool PerItemQueriesRequested() {
  const char* v = std::getenv("KESTROVA_PER_ITEM_QUERIES");
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

namespace {

// One analysis on a history of its own, read through g as it is.
Expected<Result> runAlone(AnalysisFn analyze, const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                          int64_t cost, const std::vector<std::string>& ext) {
  const GitHistory history(ctx, g, months, ext);
  return analyze(RunInputs{ctx, history, months, maxResults, cost, ext});
}

}  // namespace

Expected<Result> RunHotspot(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults, int64_t cost,
                            const std::vector<std::string>& ext) {
  return runAlone(&AnalyzeHotspots, ctx, g, months, maxResults, cost, ext);
}
Expected<Result> RunDeadCode(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults, int64_t cost,
                             const std::vector<std::string>& ext) {
  return runAlone(&AnalyzeDeadCode, ctx, g, months, maxResults, cost, ext);
}
Expected<Result> RunComplexityChurn(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                                    int64_t cost, const std::vector<std::string>& ext) {
  return runAlone(&AnalyzeComplexityChurn, ctx, g, months, maxResults, cost, ext);
}
Expected<Result> RunVelocityTrend(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                                  int64_t cost, const std::vector<std::string>& ext) {
  return runAlone(&AnalyzeVelocityTrend, ctx, g, months, maxResults, cost, ext);
}
Expected<Result> RunKnowledgeSilo(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                                  int64_t cost, const std::vector<std::string>& ext) {
  return runAlone(&AnalyzeKnowledgeSilos, ctx, g, months, maxResults, cost, ext);
}
Expected<Result> RunTemporalCoupling(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                                     int64_t cost, const std::vector<std::string>& ext) {
  return runAlone(&AnalyzeTemporalCoupling, ctx, g, months, maxResults, cost, ext);
}
Expected<Result> RunMergeDiscipline(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                                    int64_t cost, const std::vector<std::string>& ext) {
  return runAlone(&AnalyzeMergeDiscipline, ctx, g, months, maxResults, cost, ext);
}
Expected<Result> RunAIGovernance(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                                 int64_t cost, const std::vector<std::string>& ext) {
  return runAlone(&AnalyzeAIGovernance, ctx, g, months, maxResults, cost, ext);
}

Expected<Report> RunAll(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                        int64_t costPerDevDayCents, const std::vector<std::string>& extensions) {
  return RunAll(ctx, g, months, maxResults, costPerDevDayCents, extensions, PathSelection{});
}

Expected<Report> RunAll(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                        int64_t costPerDevDayCents, const std::vector<std::string>& extensions,
                        const PathSelection& selection, const ProgressFunc& progress) {
  auto history = GitHistory::Open(ctx, g, months, extensions, selection);
  RETURN_IF_ERROR(history);
  return RunAll(ctx, **history, months, maxResults, costPerDevDayCents, extensions, selection.Folders, progress);
}

Expected<Report> RunAll(const Context& ctx, const History& history, int64_t months, int64_t maxResults,
                        int64_t costPerDevDayCents, const std::vector<std::string>& extensions,
                        const std::vector<std::string>& folders, const ProgressFunc& progress) {
  const RunInputs in{ctx, history, months, maxResults, costPerDevDayCents, extensions};
  std::map<std::string, Result> results;
  const auto& analyses = Analyses();
  for (const Analysis& a : analyses) {
    if (progress) progress(a.Name, results.size(), analyses.size());
    auto r = a.Run(in);
    RETURN_IF_ERROR(r);
    results.emplace(a.Name, std::move(*r));
  }
  Report rep;
  rep.Options = buildReportOptions(months, maxResults, costPerDevDayCents, extensions);
  rep.Options.Paths = folders;
  rep.Results = std::move(results);
  return rep;
}

}  // namespace kestrova::analyzer
