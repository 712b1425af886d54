#include "platform/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <utility>

namespace kestrova::platform {

SignalWatcher::SignalWatcher(Context ctx) {
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  thread_ = std::thread([this, ctx = std::move(ctx)] { Watch(ctx); });
}

SignalWatcher::~SignalWatcher() {
  Stop();
}

void SignalWatcher::Stop() {
  if (!thread_.joinable()) return;
  stopping_.store(true);
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

void SignalWatcher::Watch(const Context& ctx) {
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

}  // namespace kestrova::platform
