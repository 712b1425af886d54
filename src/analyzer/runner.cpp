#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "git/parse.h"
#include "platform/dates.h"

namespace kestrova::analyzer {

std::vector<std::string> DefaultFileExtensions() {
  return {"php", "js", "ts", "py", "go", "rb"};
}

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
  o.PeriodStart = platform::FormatDate(platform::SubtractMonths(today, months));
  o.CostPerDevDayCents = costPerDevDayCents;
  o.MaxResults = maxResults;
  return o;
}

namespace {

// The window queries of the eight analyses, in the order the analyses ask for them, so that two
// workers have them ready in time. Each is the exact command an analysis runs; the run's session hands
// its output to every analysis that asks.
std::vector<std::vector<std::string>> windowQueries(const std::string& since) {
  git::LogOptions records;
  records.Format = git::RecordFormat;
  records.Since = since;
  git::LogOptions recordMerges = records;
  recordMerges.ExtraArgs = {"--merges"};
  git::LogOptions hashes;
  hashes.Format = "format:%H";
  hashes.Since = since;
  git::LogOptions merges;
  merges.Format = git::HashAuthorFormat;
  merges.Since = since;
  merges.ExtraArgs = {"--merges"};
  git::LogOptions subjects;
  subjects.Format = "format:%s";
  subjects.Since = since;
  return {git::Git::LogArgs(hashes),  git::Git::WindowNamesArgs(since), git::Git::LsFilesArgs(),
          git::Git::LogArgs(records), git::Git::LogArgs(recordMerges),  git::Git::LogArgs(merges),
          git::Git::LogArgs(subjects)};
}

// Every path the analyses can meet (tracked now, or named in the window) that the repository's
// attributes mark vendored, generated or documentation.
Expected<std::shared_ptr<const std::unordered_set<std::string>>> markedPaths(const Context& ctx, const git::Git& g,
                                                                             const std::string& since) {
  auto tracked = g.LsFiles(ctx);
  RETURN_IF_ERROR(tracked);
  auto window = g.LogNameOnly(ctx, since);
  RETURN_IF_ERROR(window);
  std::unordered_set<std::string> seen(tracked->begin(), tracked->end());
  std::vector<std::string> paths = std::move(*tracked);
  for (std::string& p : git::NameOnlyPaths(*window)) {
    if (seen.insert(p).second) paths.push_back(std::move(p));
  }
  auto marked = g.MarkedPaths(ctx, paths);
  RETURN_IF_ERROR(marked);
  return std::make_shared<const std::unordered_set<std::string>>(marked->begin(), marked->end());
}

}  // namespace

bool PerItemQueriesRequested() {
  const char* v = std::getenv("KESTROVA_PER_ITEM_QUERIES");
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

RunInputs MakeRunInputs(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                        int64_t costPerDevDayCents, const std::vector<std::string>& extensions,
                        const PathSelection& selection) {
  return RunInputs{ctx,
                   g,
                   months,
                   maxResults,
                   costPerDevDayCents,
                   extensions,
                   gitSinceArg(months),
                   PathFilter(buildExtensionFilter(extensions), selection.Include, selection.Exclude, selection.Marked),
                   PathFilter(std::nullopt, selection.Include, selection.Exclude, selection.Marked)};
}

Expected<Result> RunHotspot(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults, int64_t cost,
                            const std::vector<std::string>& ext) {
  return AnalyzeHotspots(MakeRunInputs(ctx, g, months, maxResults, cost, ext));
}
Expected<Result> RunDeadCode(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults, int64_t cost,
                             const std::vector<std::string>& ext) {
  return AnalyzeDeadCode(MakeRunInputs(ctx, g, months, maxResults, cost, ext));
}
Expected<Result> RunComplexityChurn(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                                    int64_t cost, const std::vector<std::string>& ext) {
  return AnalyzeComplexityChurn(MakeRunInputs(ctx, g, months, maxResults, cost, ext));
}
Expected<Result> RunVelocityTrend(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                                  int64_t cost, const std::vector<std::string>& ext) {
  return AnalyzeVelocityTrend(MakeRunInputs(ctx, g, months, maxResults, cost, ext));
}
Expected<Result> RunKnowledgeSilo(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                                  int64_t cost, const std::vector<std::string>& ext) {
  return AnalyzeKnowledgeSilos(MakeRunInputs(ctx, g, months, maxResults, cost, ext));
}
Expected<Result> RunTemporalCoupling(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                                     int64_t cost, const std::vector<std::string>& ext) {
  return AnalyzeTemporalCoupling(MakeRunInputs(ctx, g, months, maxResults, cost, ext));
}
Expected<Result> RunMergeDiscipline(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                                    int64_t cost, const std::vector<std::string>& ext) {
  return AnalyzeMergeDiscipline(MakeRunInputs(ctx, g, months, maxResults, cost, ext));
}
Expected<Result> RunAIGovernance(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                                 int64_t cost, const std::vector<std::string>& ext) {
  return AnalyzeAIGovernance(MakeRunInputs(ctx, g, months, maxResults, cost, ext));
}

Expected<Report> RunAll(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                        int64_t costPerDevDayCents, const std::vector<std::string>& extensions) {
  return RunAll(ctx, g, months, maxResults, costPerDevDayCents, extensions, PathSelection{});
}

Expected<Report> RunAll(const Context& ctx, const git::Git& plain, int64_t months, int64_t maxResults,
                        int64_t costPerDevDayCents, const std::vector<std::string>& extensions,
                        const PathSelection& selection, const ProgressFunc& progress) {
  // One session per run: each distinct git command runs once and the window queries start at once,
  // side by side. The first design, one query per merge and per dead file and nothing shared, stays
  // available for comparisons.
  const git::Git g = PerItemQueriesRequested() ? plain.WithPerItemQueries() : plain.ForRun();
  g.Prefetch(ctx, windowQueries(gitSinceArg(months)));
  PathSelection chosen = selection;
  if (chosen.ExcludeMarked && !chosen.Marked) {
    auto marked = markedPaths(ctx, g, gitSinceArg(months));
    RETURN_IF_ERROR(marked);
    chosen.Marked = std::move(*marked);
  }
  const RunInputs in = MakeRunInputs(ctx, g, months, maxResults, costPerDevDayCents, extensions, chosen);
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
  rep.Results = std::move(results);
  return rep;
}

}  // namespace kestrova::analyzer
