/*
 * Checks that ParallelMap returns results in item order, cut off just after the first one the stop
 * predicate accepts.
 */
#include "history/parallel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

namespace kestrova::history {
namespace {

TEST(ParallelMap, ResultsInItemOrderEndingAtTheFirstStop) {
  EXPECT_GE(QueryWorkers(), 2u);
  EXPECT_LE(QueryWorkers(), 8u);
  std::vector<int> items(200);
  std::iota(items.begin(), items.end(), 0);
  struct Case {
    int stopAt;  // -1: never
    size_t wantSize;
  };
  // The stopping result is kept, so stopping at item 37 leaves 38 results; -1 looks for -3, which
  // no tripled item equals.
  for (Case c : {Case{-1, 200}, Case{0, 1}, Case{37, 38}, Case{199, 200}}) {
    auto out = ParallelMap<int, int>(
        items, [](int i) { return i * 3; }, [&](int r) { return r == c.stopAt * 3; });
    ASSERT_EQ(out.size(), c.wantSize) << c.stopAt;
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], static_cast<int>(i) * 3);
  }
  // With no items, even an always-true stop yields nothing.
  EXPECT_TRUE((ParallelMap<int, int>(
                   {}, [](int i) { return i; }, [](int) { return true; }))
                  .empty());
}

}  // namespace
}  // namespace kestrova::history
