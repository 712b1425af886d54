#pragma once
// Cancellation shared between a caller and the work it starts. Copies share one state, so
// cancelling any copy cancels them all. Child processes and HTTP transfers poll Done().
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace kestrova {

class Context {
 public:
  // A context that is never cancelled.
  static Context Background() { return Context(); }

  // A fresh cancellable context, optionally with a deadline after which Done() is true.
  static Context WithCancel() { return Context(); }
  static Context WithTimeout(std::chrono::steady_clock::duration d) {
    Context c;
    c.state_->deadline = std::chrono::steady_clock::now() + d;
    return c;
  }

  // A context of its own that is also done whenever this one is: cancelling it leaves this one be.
  Context Child() const {
    Context c;
    c.state_->parent = state_;
    return c;
  }

  void Cancel() const { state_->cancelled.store(true); }
  bool Done() const {
    for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
      if (s->cancelled.load()) return true;
      if (s->deadline && std::chrono::steady_clock::now() >= *s->deadline) return true;
    }
    return false;
  }

 private:
  struct State {
    std::atomic<bool> cancelled{false};
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::shared_ptr<const State> parent;
  };
  Context() : state_(std::make_shared<State>()) {}
  std::shared_ptr<State> state_;
};

}  // namespace kestrova
