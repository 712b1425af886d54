#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "analyses/ai_governance/ai_signatures.h"
#include "cli/root.h"
#include "platform/cli.h"
#include "platform/context.h"
#include "report/html.h"

namespace {

// Turns SIGINT and SIGTERM into cancellation of the run: the command's git children are then killed
// and reaped on the way out instead of outliving us. A second signal ends the process at once. Made
// before any other thread starts, since threads inherit the mask that leaves the signals to this one.
class SignalWatcher {
 public:
  explicit SignalWatcher(kestrova::Context ctx) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    thread_ = std::thread([this, ctx = std::move(ctx)] { Watch(ctx); });
  }
  ~SignalWatcher() { Stop(); }
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // Ends the watch; a signal that arrives later is left pending while the process exits.
  void Stop() {
    if (!thread_.joinable()) return;
    stopping_.store(true);
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
  }

  // 128 + the number of the first signal received (130 for SIGINT, 143 for SIGTERM), or 0.
  int ExitStatus() const { return status_.load(); }

 private:
  void Watch(const kestrova::Context& ctx) {
    for (;;) {
      siginfo_t info{};
      if (sigwaitinfo(&set_, &info) < 0) continue;
      // Stop's own signal, told apart from one sent from outside by its sender.
      if (stopping_.load() && info.si_pid == ::getpid()) return;
      if (const int status = status_.load(); status != 0) ::_exit(status);
      status_.store(128 + info.si_signo);
      ctx.Cancel();
    }
  }

  sigset_t set_{};
  std::atomic<int> status_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const kestrova::Context ctx = kestrova::Context::WithCancel();
  SignalWatcher signals(ctx);

  // Read-only data built once before any command: a failure here is a defective build.
  for (auto init : {kestrova::analyzer::InitSignatures, kestrova::report::Init}) {
    if (auto st = init(); !st) {
      std::cerr << "error: " << st.error().Message() << "\n";
      return 1;
    }
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  auto root = kestrova::cli::NewRootCmd();
  const auto status = kestrova::platform::cli::Execute(*root, args, ctx);
  std::cout.flush();
  signals.Stop();
  // Interrupted: the status says so, whatever the command made of its cancellation.
  if (const int sigStatus = signals.ExitStatus(); sigStatus != 0) return sigStatus;
  if (!status) {
    if (const auto* exit = status.error().As<kestrova::ExitStatus>()) return exit->Code;
    // The message may already end with a newline (git's own error text); it is printed unchanged.
    std::cerr << "error: " << status.error().Message() << "\n";
    std::cerr.flush();
    return 1;
  }
  if (!std::cout.good()) {
    // Output that never arrived must not look like success.
    std::cerr << "error: write standard output failed\n";
    return 1;
  }
  return 0;
}
