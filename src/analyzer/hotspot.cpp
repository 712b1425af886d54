/*
 * Ranks files by their change count in a window of history and reports each count as a share of
 * the window's commits. The commit total and the per-file table are read with the same since
 * argument, and a failure of either ends the run with its error.
 */
#include <algorithm>

#include "analyzer/analyzer.h"
#include "analyzer/shared.h"

namespace kestrova::analyzer {

kestrova::Result<Result> RunHotspot(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                                    int64_t, const std::vector<std::string>& extensions) {
  Stopwatch sw;
  const std::string since = gitSinceArg(months);
  auto total = countCommitsInWindow(ctx, g, since);
  if (!total) return Fail(std::move(total.error()));
  auto table = churnByFile(ctx, g, since);
  if (!table) return Fail(std::move(table.error()));
  const ExtensionFilter filter = buildExtensionFilter(extensions);

  struct entry {
    // Points into table->order, so that vector must stay unchanged while entries are in use.
    const std::string* filepath;
    int64_t count;
    int64_t order;
  };
  std::vector<entry> entries;
  entries.reserve(table->order.size());
  for (size_t i = 0; i < table->order.size(); ++i) {
    const std::string& p = table->order[i];
    entries.push_back({&p, table->counts.at(p), static_cast<int64_t>(i)});
  }
  // Equal counts keep log order: the most recently changed file first.
  std::stable_sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) { return a.count > b.count; });

  std::vector<HotspotItem> items;
  for (const entry& e : entries) {
    if (!passesFilter(*e.filepath, filter)) continue;
    // A zero total gives 0.0 instead of a division by zero; 2 of 3 commits gives 0.6667.
    double ratio = *total > 0 ? roundTo(static_cast<double>(e.count) / static_cast<double>(*total), 4) : 0.0;
    items.push_back({*e.filepath, e.count, ratio});
    // Only files that passed the filter count towards the limit; zero or a negative limit returns
    // them all.
    if (maxResults > 0 && static_cast<int64_t>(items.size()) >= maxResults) break;
  }

  Result r;
  r.Name = "hotspots";
  // tracked_files is taken before the filter and limit, so it can exceed returned.
  r.Summary = {{"total_commits", *total},
               {"tracked_files", static_cast<int64_t>(table->order.size())},
               {"returned", static_cast<int64_t>(items.size())}};
  r.Items = std::move(items);
  r.ExecutionMS = sw.ElapsedMS();
  return r;
}

}  // namespace kestrova::analyzer
