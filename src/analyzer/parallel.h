#pragma once
// Runs independent per-item queries (one git process each) on a few worker threads. Results come
// back in item order, so callers assemble exactly what a sequential loop would.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace kestrova::analyzer {

// At least two workers: the work is waiting on child processes, not on the CPU.
inline unsigned QueryWorkers() { return std::max(2u, std::thread::hardware_concurrency()); }

// results[i] = fn(items[i]) for every i. fn must be safe to call from several threads at once.
// Once `stop(result)` is true for some item, items after it are not started (those already
// running finish); their slots keep a default-constructed R. Callers walk the results in order
// and stop at the first such result, so what they see matches a sequential run.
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
  std::vector<std::jthread> pool;
  for (unsigned k = 1; k < n; ++k) pool.emplace_back(work);
  work();
  pool.clear();  // joins
  return results;
}

}  // namespace kestrova::analyzer
