#include "analyses/complexity_churn/complexity_churn.h"

#include <algorithm>
#include <optional>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/shared.h"
#include "history/parallel.h"

namespace kestrova::analyzer {

Expected<Result> AnalyzeComplexityChurn(const RunInputs& in) {
  Stopwatch sw;
  auto changed = in.Repo.ChangedPaths();
  RETURN_IF_ERROR(changed);
  const history::ChurnTable& table = changed->Items;

  // The files are read side by side; most of the cost is the system calls.
  const auto lines = history::ParallelMap<std::string, std::optional<int64_t>>(
      table.order, [&](const std::string& p) { return in.Repo.LineCount(p); },
      [](const std::optional<int64_t>&) { return false; });
  std::vector<ComplexityChurnItem> items;
  for (size_t i = 0; i < table.order.size(); ++i) {
    // Files that are gone, or are no regular files, are skipped silently.
    if (!lines[i]) continue;
    const std::string& p = table.order[i];
    const int64_t churn = table.counts.at(p);
    items.push_back({p, churn, *lines[i], *lines[i] * churn});
  }
  // Equal scores keep log order: the most recently changed file first.
  const int64_t found = RankAndCap(items, &ComplexityChurnItem::Score, in.MaxResults);

  Result r;
  r.Name = name::ComplexityChurn;
  r.Found = found;
  r.Summary = {{"files_considered", static_cast<int64_t>(changed->Counted.order.size())},
               {"returned", static_cast<int64_t>(items.size())}};
  r.Items = std::move(items);
  r.ExecutionMS = sw.ElapsedMS();
  return r;
}

}  // namespace kestrova::analyzer
