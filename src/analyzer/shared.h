#pragma once
// Routines shared by several analyzers.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/scope.h"
#include "platform/error.h"

namespace kestrova::analyzer {

// At most maxResults items (all of them when maxResults < 1).
template <class T>
void CapAt(std::vector<T>& items, int64_t maxResults) {
  if (maxResults > 0 && static_cast<int64_t>(items.size()) > maxResults) items.resize(static_cast<size_t>(maxResults));
}

// Whether a list of n items has reached the cap (never, when maxResults < 1).
inline bool CapReached(size_t n, int64_t maxResults) {
  return maxResults > 0 && static_cast<int64_t>(n) >= maxResults;
}

// Highest key first, equal keys keeping their present order; then capped. Every ranked list of a
// report is made this way, so ties always fall back to the order the list was built in. Returns
// how many items there were before the cap (Result::Found).
template <class T, class Key>
int64_t RankAndCap(std::vector<T>& items, Key key, int64_t maxResults) {
  std::ranges::stable_sort(items, std::ranges::greater{}, key);
  const auto found = static_cast<int64_t>(items.size());
  CapAt(items, maxResults);
  return found;
}

// Rounds to `digits` decimals, halves away from zero, in plain double arithmetic.
double roundTo(double value, int digits);

}  // namespace kestrova::analyzer
