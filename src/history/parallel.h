#pragma once
// Runs independent per-item queries (one git process each) on a few of the program's workers and
// the calling thread. Results come back in item order, so callers assemble exactly what a
// sequential loop would.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "platform/executor.h"

namespace kestrova::history {

// At least two workers, since the work is waiting on child processes, not on the CPU; at most
// eight, since more git processes side by side only compete for the same disk and pack files.
inline unsigned QueryWorkers() {
  return std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

// results[i] = fn(items[i]), in item order. fn must be safe to call from several threads at once.
// Once `stop(result)` is true for some item, items after it are not started (those already
// running finish) and the results end with that item, so callers see what a sequential loop that
// stops there would have seen.
template <class T, class R, class Fn, class Stop>
std::vector<R> ParallelMap(const std::vector<T>& items, Fn fn, Stop stop) {
  std::vector<R> results(items.size());
  std::atomic<size_t> next{0};
  std::atomic<size_t> stopAt{items.size()};
  auto work = [&] {
    while (true) {
      size_t i = next.fetch_add(1);
      if (i >= items.size() || i > stopAt.load()) return;
      results[i] = fn(items[i]);
      if (stop(results[i])) {
        size_t cur = stopAt.load();
        while (i < cur && !stopAt.compare_exchange_weak(cur, i)) {
        }
      }
    }
  };
  unsigned n = std::min<size_t>(QueryWorkers(), items.size());
  std::vector<platform::Task> helpers;
  for (unsigned k = 1; k < n; ++k) helpers.push_back(platform::Executor::Shared().Submit(work));
  work();
  helpers.clear();  // waits; a helper no worker took runs here and finds nothing left
  if (stopAt.load() < results.size()) results.resize(stopAt.load() + 1);
  return results;
}

}  // namespace kestrova::history
