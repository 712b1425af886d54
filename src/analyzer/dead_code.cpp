#include <algorithm>
#include <unordered_set>

#include "analyzer/analyzer.h"
#include "analyzer/parallel.h"
#include "analyzer/shared.h"
#include "platform/gofmt.h"

namespace kestrova::analyzer {

namespace {

// Distinct changed paths of the window, first appearance first. Name-only output C-quotes unusual
// paths while ls-files -z does not, so the paths are unquoted before they are compared.
kestrova::Result<std::vector<std::string>> touchedInPeriod(const Context& ctx, const git::Git& g,
                                                           const std::string& since) {
  auto lines = g.LogNameOnly(ctx, since);
  if (!lines) return Fail(std::move(lines.error()));
  std::vector<std::string> touched;
  std::unordered_set<std::string> seen;
  for (const auto& line : *lines) {
    if (platform::TrimSpace(line).empty()) continue;
    std::string path = git::UnquotePath(line);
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

kestrova::Result<Result> RunDeadCode(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults, int64_t,
                                     const std::vector<std::string>& extensions) {
  Stopwatch sw;
  auto tracked = g.LsFiles(ctx);
  if (!tracked) return Fail(std::move(tracked.error()));
  const std::string since = gitSinceArg(months);
  auto touched = touchedInPeriod(ctx, g, since);
  if (!touched) return Fail(std::move(touched.error()));

  std::vector<std::string> dead = diffStringSlices(*tracked, *touched);
  std::sort(dead.begin(), dead.end());  // char_traits<char> compares as unsigned bytes
  const ExtensionFilter filter = buildExtensionFilter(extensions);

  // The paths a sequential walk would date: the first matching ones up to the cap.
  std::vector<std::string> selected;
  for (const auto& p : dead) {
    if (!passesFilter(p, filter)) continue;
    selected.push_back(p);
    if (maxResults > 0 && static_cast<int64_t>(selected.size()) >= maxResults) break;
  }

  // One git process per dead file: run them on a few workers, then read the answers in path
  // order so the first failing path's error wins, as it would sequentially.
  using Date = kestrova::Result<std::string>;
  auto dates = ParallelMap<std::string, Date>(
      selected, [&](const std::string& p) { return g.LogFileLastDate(ctx, p); },
      [](const Date& d) { return !d.has_value(); });

  std::vector<DeadFileItem> items;
  items.reserve(selected.size());
  for (size_t i = 0; i < selected.size(); ++i) {
    if (!dates[i]) return Fail(std::move(dates[i].error()));
    items.push_back({std::move(selected[i]), std::move(*dates[i])});
  }

  Result r;
  r.Name = "dead_code";
  r.Summary = {{"tracked_files", static_cast<int64_t>(tracked->size())},
               {"touched_in_period", static_cast<int64_t>(touched->size())},
               {"dead_total", static_cast<int64_t>(dead.size())},
               {"returned", static_cast<int64_t>(items.size())}};
  r.Items = std::move(items);
  r.ExecutionMS = sw.ElapsedMS();
  return r;
}

}  // namespace kestrova::analyzer
