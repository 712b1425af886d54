#pragma once
// SIGINT and SIGTERM as cancellation of a run: the command's git children are then killed and
// reaped on the way out instead of outliving the program.
#include <signal.h>

#include <atomic>
#include <thread>

#include "platform/context.h"

namespace kestrova::platform {

// Cancels ctx on the first SIGINT or SIGTERM; a second signal ends the process at once. Make it
// before any other thread starts, since threads inherit the mask that leaves the signals to its
// own thread.
class SignalWatcher {
 public:
  explicit SignalWatcher(Context ctx);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // Ends the watch; a signal that arrives later is left pending while the process exits.
  void Stop();

  // 128 + the number of the first signal received (130 for SIGINT, 143 for SIGTERM), or 0.
  int ExitStatus() const { return status_.load(); }

 private:
  void Watch(const Context& ctx);

  sigset_t set_{};
  std::atomic<int> status_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace kestrova::platform
