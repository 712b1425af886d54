/*
 * Ranks changed files by the number of commits that changed them and, if the rules ask for it,
 * breaks the top files down by function. The same judging goes into each query that takes one, so
 * file counts and function counts rest on the same choice of commits. Levels are counted before
 * the list is capped, functions looked up after it.
 */
#include "analyses/hotspots/hotspots.h"

#include <algorithm>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/shared.h"
#include "history/history.h"

namespace kestrova::analyzer {

Expected<Result> AnalyzeHotspots(const RunInputs& in) {
  Stopwatch sw;
  auto total = in.Repo.CommitCount();
  RETURN_IF_ERROR(total);
  const history::Judging judging = history::JudgingOf(in.Rules);
  auto changed = in.Repo.ChangedPaths(judging);
  RETURN_IF_ERROR(changed);
  auto mechanical = in.Repo.MechanicalCommits(judging);
  RETURN_IF_ERROR(mechanical);
  const history::ChurnTable& table = changed->Items;
  const policy::Hotspots& levels = in.Rules.Hotspots;

  std::vector<HotspotItem> items;
  int64_t warning = 0, critical = 0;  // over every file in scope, not only the listed ones
  for (const std::string& p : table.order) {
    const int64_t count = table.counts.at(p);
    if (count >= levels.CriticalChanges) {
      ++critical;
    } else if (count >= levels.WarningChanges) {
      ++warning;
    }
    // A share of all commits, to four decimals: 7 of 300 gives 0.0233. No commits gives 0 instead
    // of a division by zero.
    double ratio = *total > 0 ? roundTo(static_cast<double>(count) / static_cast<double>(*total), 4) : 0.0;
    items.push_back({p, count, ratio});
  }
  // Equal counts keep log order: the most recently changed file first.
  const int64_t found = RankAndCap(items, &HotspotItem::ChurnCount, in.MaxResults);
  if (levels.FunctionFiles > 0) {
    // Only listed files can be asked for: with 3 listed and FunctionFiles 10, asked is 3.
    const size_t asked = std::min(items.size(), static_cast<size_t>(levels.FunctionFiles));
    std::vector<std::string> files;
    for (size_t i = 0; i < asked; ++i) files.push_back(items[i].Filepath);
    auto commits = in.Repo.CommitsChanging(files, judging);
    RETURN_IF_ERROR(commits);
    auto functions = in.Repo.FunctionChanges(files, *commits, kFunctionsPerFile);
    RETURN_IF_ERROR(functions);
    for (size_t i = 0; i < asked; ++i) {
      // Set even when no function is found, so an empty list differs from a file that was not
      // asked about.
      std::vector<HotspotFunction>& into = items[i].Functions.emplace();
      for (const git::FunctionChange& f : (*functions)[i]) into.push_back({f.Name, f.Line, f.Changes});
    }
  }

  Result r;
  r.Name = name::Hotspots;
  r.Summary = {{"total_commits", *total},
               {"tracked_files", static_cast<int64_t>(changed->Counted.order.size())},
               {"returned", static_cast<int64_t>(items.size())}};
  if (judging.LeavesOutCommits()) r.Summary.emplace(std::string(history::kMechanicalCommitsKey), *mechanical);
  r.Items = std::move(items);
  r.Found = found;
  r.Internal = {{"critical_count", critical}, {"warning_count", warning}};
  r.ExecutionMS = sw.ElapsedMS();
  return r;
}

}  // namespace kestrova::analyzer
