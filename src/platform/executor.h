#pragma once
// The program's one pool of background threads. Every piece of work a run does beside its calling
// thread goes through it: the session's prefetched git commands, the history's opening work, the
// commit listing's read-ahead, the per-item queries and the line counts. A task that is waited for
// before a worker has taken it runs on the waiting thread instead, so that no wait depends on a
// free worker and nesting cannot deadlock. A git child is stopped by the kernel when the thread
// that started it ends; the workers live as long as the program, and a task waited for starts its
// git on the thread that waits.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrova::platform {

// One task's handle: waiting runs it here when no worker has taken it yet. Going away waits.
class Task {
 public:
  Task() = default;
  Task(Task&& other) noexcept = default;
  Task& operator=(Task&& other) noexcept;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { Wait(); }

  void Wait();

 private:
  friend class Executor;
  struct State;
  explicit Task(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

class Executor {
 public:
  // The program's executor, with Capacity() workers started on first use.
  static Executor& Shared();
  // Enough that the work one run does beside its thread never waits for a worker: the session's
  // three, the history's opening, the read-ahead, the line counter, and a pool of per-item queries.
  static unsigned Capacity();

  explicit Executor(unsigned workers);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  Task Submit(std::move_only_function<void()> fn);

 private:
  void work();

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Task::State>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace kestrova::platform
