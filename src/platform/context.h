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

  void Cancel() const { state_->cancelled.store(true); }
  bool Done() const {
    if (state_->cancelled.load()) return true;
    return state_->deadline && std::chrono::steady_clock::now() >= *state_->deadline;
  }

 private:
  struct State {
    std::atomic<bool> cancelled{false};
    std::optional<std::chrono::steady_clock::time_point> deadline;
  };
  Context() : state_(std::make_shared<State>()) {}
  std::shared_ptr<State> state_;
};

}  // namespace kestrova
