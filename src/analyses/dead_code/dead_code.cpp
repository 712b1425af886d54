#include "analyses/dead_code/dead_code.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/last_change.h"
#include "analyzer/parallel.h"
#include "analyzer/shared.h"
#include "git/session.h"

namespace kestrova::analyzer {

namespace {

// Distinct changed paths of the window, first appearance first. Name-only output C-quotes unusual
// paths while ls-files -z does not, so the paths are unquoted before they are compared.
Expected<std::vector<std::string>> touchedInPeriod(const RunInputs& in) {
  auto lines = in.Git.LogNameOnly(in.Ctx, in.Since, in.Pathspecs);
  RETURN_IF_ERROR(lines);
  std::vector<std::string> touched;
  std::unordered_set<std::string> seen;
  for (std::string& path : git::NameOnlyPaths(*lines)) {
    if (seen.insert(path).second) touched.push_back(std::move(path));
  }
  return touched;
}

std::vector<std::string> diffStringSlices(const std::vector<std::string>& a, const std::vector<std::string>& exclude) {
  std::unordered_set<std::string_view> ex(exclude.begin(), exclude.end());
  std::vector<std::string> out;
  for (const auto& s : a) {
    if (!ex.contains(s)) out.push_back(s);
  }
  return out;
}

}  // namespace

Expected<Result> AnalyzeDeadCode(const RunInputs& in) {
  Stopwatch sw;
  const Context& ctx = in.Ctx;
  const git::Git& g = in.Git;
  auto tracked = g.LsFiles(ctx, in.Pathspecs);
  RETURN_IF_ERROR(tracked);
  auto touched = touchedInPeriod(in);
  RETURN_IF_ERROR(touched);

  std::vector<std::string> dead = diffStringSlices(*tracked, *touched);
  std::sort(dead.begin(), dead.end());  // char_traits<char> compares as unsigned bytes

  // The paths a sequential walk would date: the first matching ones up to the cap.
  std::vector<std::string> selected;
  for (const auto& p : dead) {
    if (!passesFilter(p, in.Filter)) continue;
    selected.push_back(p);
    if (CapReached(selected.size(), in.MaxResults)) break;
  }

  // The dates come from one walk over history; a path the walk cannot answer is asked of git, one
  // process each, and the answers are read in path order so the first failing path's error wins.
  using Date = Expected<std::string>;
  std::vector<Date> dates(selected.size(), Date(std::string()));
  std::vector<size_t> askGit;
  if (g.PerItemQueries()) {
    askGit.resize(selected.size());
    std::iota(askGit.begin(), askGit.end(), size_t{0});
  } else if (!selected.empty()) {
    auto session = g.SessionForCall();
    auto walked = lastChangeDates(session->Commits(ctx), session->Trees(ctx), selected);
    for (size_t i = 0; i < selected.size(); ++i) {
      if (walked[i]) {
        dates[i] = std::move(*walked[i]);
      } else {
        askGit.push_back(i);
      }
    }
  }
  auto asked = ParallelMap<size_t, Date>(
      askGit, [&](size_t i) { return g.LogFileLastDate(ctx, selected[i]); },
      [](const Date& d) { return !d.has_value(); });
  for (size_t k = 0; k < asked.size(); ++k) {
    dates[askGit[k]] = std::move(asked[k]);
    if (!dates[askGit[k]]) break;
  }

  std::vector<DeadFileItem> items;
  items.reserve(selected.size());
  for (size_t i = 0; i < selected.size(); ++i) {
    if (!dates[i]) return Fail(std::move(dates[i].error()));
    items.push_back({std::move(selected[i]), std::move(*dates[i])});
  }

  Result r;
  r.Name = name::DeadCode;
  r.Summary = {{"tracked_files", CountPassing(*tracked, in.Scope)},
               {"touched_in_period", CountPassing(*touched, in.Scope)},
               {"dead_total", CountPassing(dead, in.Scope)},
               {"returned", static_cast<int64_t>(items.size())}};
  r.Items = std::move(items);
  r.ExecutionMS = sw.ElapsedMS();
  return r;
}

}  // namespace kestrova::analyzer
