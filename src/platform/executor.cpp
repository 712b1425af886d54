#include "platform/executor.h"

#include <algorithm>

#include "platform/digest.h"

namespace kestrova::platform {

struct Task::State {
  std::mutex mu;
  std::condition_variable done;
  enum class Phase { Queued, Running, Done } phase = Phase::Queued;
  std::move_only_function<void()> fn;

  // The task's function when nobody has taken it yet, which the caller then runs.
  std::move_only_function<void()> take() {
    const std::lock_guard lock(mu);
    if (phase != Phase::Queued) return nullptr;
    phase = Phase::Running;
    return std::move(fn);
  }
  void finish() {
    {
      const std::lock_guard lock(mu);
      phase = Phase::Done;
    }
    done.notify_all();
  }
};

Task& Task::operator=(Task&& other) noexcept {
  if (this != &other) {
    Wait();
    state_ = std::move(other.state_);
  }
  return *this;
}

void Task::Wait() {
  if (!state_) return;
  if (auto fn = state_->take()) {
    fn();
    state_->finish();
    return;
  }
  std::unique_lock lock(state_->mu);
  state_->done.wait(lock, [&] { return state_->phase == State::Phase::Done; });
}

Executor& Executor::Shared() {
  // The digests' library begins here, before the workers and on this thread: statics end in the
  // reverse order they began, and no worker is then left holding its state when it cleans up.
  static const bool digests = (InitDigests(), true);
  (void)digests;
  static Executor shared(Capacity());
  return shared;
}

unsigned Executor::Capacity() {
  return 6 + std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

Executor::Executor(unsigned workers) {
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

Executor::~Executor() {
  {
    const std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

Task Executor::Submit(std::move_only_function<void()> fn) {
  auto state = std::make_shared<Task::State>();
  state->fn = std::move(fn);
  {
    const std::lock_guard lock(mu_);
    queue_.push_back(state);
  }
  wake_.notify_one();
  return Task(std::move(state));
}

void Executor::work() {
  while (true) {
    std::shared_ptr<Task::State> next;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    // A task its waiter took already is left to it.
    if (auto fn = next->take()) {
      fn();
      next->finish();
    }
  }
}

}  // namespace kestrova::platform
