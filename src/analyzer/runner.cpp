#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "git/parse.h"
#include "platform/dates.h"
#include "platform/gofmt.h"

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
std::vector<std::vector<std::string>> windowQueries(const RunInputs& in) {
  std::vector<std::vector<std::string>> queries{git::Git::LogArgs(windowLog(in, "format:%H"))};
  if (!in.Pathspecs.empty()) queries.push_back(git::Git::LogArgs(folderMergesLog(in)));
  queries.insert(queries.end(), {git::Git::WindowNamesArgs(in.Since, in.Pathspecs), git::Git::LsFilesArgs(in.Pathspecs),
                                 git::Git::LogArgs(windowLog(in, git::RecordFormat)),
                                 git::Git::LogArgs(windowMergesLog(in, git::RecordFormat))});
  if (in.Pathspecs.empty()) queries.push_back(git::Git::LogArgs(windowMergesLog(in, git::HashAuthorFormat)));
  queries.push_back(git::Git::LogArgs(subjectsLog(in)));
  return queries;
}

// Every path the analyses can meet (tracked now, or named in the window) that the repository's
// attributes mark vendored, generated or documentation.
Expected<std::shared_ptr<const std::unordered_set<std::string>>> markedPaths(const RunInputs& in) {
  auto tracked = in.Git.LsFiles(in.Ctx, in.Pathspecs);
  RETURN_IF_ERROR(tracked);
  auto window = in.Git.LogNameOnly(in.Ctx, in.Since, in.Pathspecs);
  RETURN_IF_ERROR(window);
  std::unordered_set<std::string> seen(tracked->begin(), tracked->end());
  std::vector<std::string> paths = std::move(*tracked);
  for (std::string& p : git::NameOnlyPaths(*window)) {
    if (seen.insert(p).second) paths.push_back(std::move(p));
  }
  auto marked = in.Git.MarkedPaths(in.Ctx, paths);
  RETURN_IF_ERROR(marked);
  return std::make_shared<const std::unordered_set<std::string>>(marked->begin(), marked->end());
}

// A folder of --path under which nothing is tracked and nothing changed in the window is most
// likely mistyped: a report of zeros would say nothing, so the run stops and names it. Both
// listings are the ones dead code reads anyway.
Status checkFolders(const RunInputs& in, const std::vector<std::string>& folders, int64_t months) {
  if (folders.empty()) return Ok();
  auto tracked = in.Git.LsFiles(in.Ctx, in.Pathspecs);
  RETURN_IF_ERROR(tracked);
  auto window = in.Git.LogNameOnly(in.Ctx, in.Since, in.Pathspecs);
  RETURN_IF_ERROR(window);
  const std::vector<std::string> changed = git::NameOnlyPaths(*window);
  for (const std::string& f : folders) {
    auto holds = [&](const std::vector<std::string>& paths) {
      return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) {
        return p.starts_with(f) && (p.size() == f.size() || p[f.size()] == '/');
      });
    };
    if (!holds(*tracked) && !holds(changed)) {
      return Fail("folder " + platform::Quote(f) +
                  " (--path): nothing is tracked there, and nothing there changed in the last " +
                  std::to_string(months < 1 ? 12 : months) + " months");
    }
  }
  return Ok();
}

}  // namespace

bool PerItemQueriesRequested() {
  const char* v = std::getenv("KESTROVA_PER_ITEM_QUERIES");
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

RunInputs MakeRunInputs(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                        int64_t costPerDevDayCents, const std::vector<std::string>& extensions,
                        const PathSelection& selection) {
  std::vector<std::string> pathspecs;
  // Literal: a folder named "a*" is that folder, not a pattern.
  for (const std::string& f : selection.Folders) pathspecs.push_back(":(literal)" + f);
  return RunInputs{ctx,
                   g,
                   months,
                   maxResults,
                   costPerDevDayCents,
                   extensions,
                   gitSinceArg(months),
                   PathFilter(buildExtensionFilter(extensions), selection.Include, selection.Exclude, selection.Marked),
                   PathFilter(std::nullopt, selection.Include, selection.Exclude, selection.Marked),
                   std::move(pathspecs)};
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
  PathSelection chosen = selection;
  {
    const RunInputs unmarked = MakeRunInputs(ctx, g, months, maxResults, costPerDevDayCents, extensions, chosen);
    g.Prefetch(ctx, windowQueries(unmarked));
    if (chosen.ExcludeMarked && !chosen.Marked) {
      auto marked = markedPaths(unmarked);
      RETURN_IF_ERROR(marked);
      chosen.Marked = std::move(*marked);
    }
  }
  const RunInputs in = MakeRunInputs(ctx, g, months, maxResults, costPerDevDayCents, extensions, chosen);
  if (auto st = checkFolders(in, chosen.Folders, months); !st) return Fail(std::move(st.error()));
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
  rep.Options.Paths = selection.Folders;
  rep.Results = std::move(results);
  return rep;
}

}  // namespace kestrova::analyzer
