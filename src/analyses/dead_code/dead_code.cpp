#include "analyses/dead_code/dead_code.h"

#include <algorithm>
#include <unordered_set>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/shared.h"

namespace kestrova::analyzer {

namespace {

// The tracked paths not in touched, in their order.
std::vector<std::string> untouched(const std::vector<std::string>& tracked, const std::vector<std::string>& touched) {
  std::unordered_set<std::string_view> ex(touched.begin(), touched.end());
  std::vector<std::string> out;
  for (const auto& s : tracked) {
    if (!ex.contains(s)) out.push_back(s);
  }
  return out;
}

}  // namespace

Expected<Result> AnalyzeDeadCode(const RunInputs& in) {
  Stopwatch sw;
  auto tracked = in.Repo.TrackedFiles();
  RETURN_IF_ERROR(tracked);
  auto touched = in.Repo.ChangedPaths();
  RETURN_IF_ERROR(touched);

  std::vector<std::string> dead = untouched(tracked->Items, touched->Items.order);
  std::sort(dead.begin(), dead.end());  // char_traits<char> compares as unsigned bytes
  const auto found = static_cast<int64_t>(dead.size());
  // The paths a sequential walk would date: the first ones up to the cap.
  CapAt(dead, in.MaxResults);
  auto dates = in.Repo.LastChangeDates(dead);
  RETURN_IF_ERROR(dates);

  std::vector<DeadFileItem> items;
  items.reserve(dead.size());
  for (size_t i = 0; i < dead.size(); ++i) items.push_back({std::move(dead[i]), std::move((*dates)[i])});

  Result r;
  r.Name = name::DeadCode;
  r.Found = found;
  r.Summary = {{"tracked_files", static_cast<int64_t>(tracked->Counted.size())},
               {"touched_in_period", static_cast<int64_t>(touched->Counted.order.size())},
               {"dead_total", static_cast<int64_t>(untouched(tracked->Counted, touched->Counted.order).size())},
               {"returned", static_cast<int64_t>(items.size())}};
  r.Items = std::move(items);
  r.ExecutionMS = sw.ElapsedMS();
  return r;
}

}  // namespace kestrova::analyzer
