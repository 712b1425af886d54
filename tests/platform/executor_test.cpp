#include "platform/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace kestrova::platform {
namespace {

// A task waited for before any worker took it runs on the waiting thread, so a wait never depends
// on a free worker: here the only worker is busy until the waited task has run.
TEST(Executor, AWaitedTaskNoWorkerTookRunsOnTheWaitingThread) {
  Executor one(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Task busy = one.Submit([released] { released.wait(); });
  std::thread::id ranOn;
  Task waited = one.Submit([&] { ranOn = std::this_thread::get_id(); });
  waited.Wait();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  release.set_value();
  busy.Wait();
}

// Tasks that wait for tasks they submit cannot deadlock the pool, however small.
TEST(Executor, NestedWaitsFinishOnOneWorker) {
  Executor one(1);
  std::atomic<int> ran{0};
  std::vector<Task> outer;
  for (int i = 0; i < 4; ++i) {
    outer.push_back(one.Submit([&] {
      std::vector<Task> inner;
      for (int k = 0; k < 3; ++k) inner.push_back(one.Submit([&] { ++ran; }));
    }));
  }
  outer.clear();
  EXPECT_EQ(ran.load(), 12);
}

// A worker runs what nobody waits for, each task once; a handle going away waits for its task.
TEST(Executor, EveryTaskRunsOnce) {
  Executor pool(3);
  std::atomic<int> ran{0};
  {
    std::vector<Task> tasks;
    for (int i = 0; i < 200; ++i) tasks.push_back(pool.Submit([&] { ++ran; }));
    Task moved = std::move(tasks.back());
    tasks.pop_back();
    moved = pool.Submit([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 201);
}

}  // namespace
}  // namespace kestrova::platform
