#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/fd.h"

extern char** environ;

namespace kestrova::platform {
namespace {

struct Pipe {
  UniqueFd read, write;
};

Expected<Pipe> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(std::string("pipe: ") + std::strerror(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Owns a started child: if it is still running when this goes away, it is killed and reaped.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&& o) noexcept : pid_(std::exchange(o.pid_, -1)) {}
  Child& operator=(Child&&) = delete;
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int st;
      while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
      }
    }
  }
  void Kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  // The raw wait status, or the errno of a wait that failed.
  struct Waited {
    int status = 0;
    int err = 0;
  };
  // Waits for the child.
  Waited Wait() {
    Waited w;
    while (::waitpid(pid_, &w.status, 0) < 0) {
      if (errno != EINTR) {
        w.err = errno;
        break;
      }
    }
    pid_ = -1;
    return w;
  }

 private:
  pid_t pid_;
};

// The environment of the child: ours, less the variables named, with extra variables added or
// replaced.
std::vector<std::string> BuildEnv(const std::vector<std::pair<std::string, std::string>>& extra,
                                  const std::vector<std::string>& unset) {
  std::vector<std::string> env;
  const auto named = [](std::string_view kv, std::string_view k) {
    return kv.size() > k.size() && kv.substr(0, k.size()) == k && kv[k.size()] == '=';
  };
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    bool replaced = false;
    for (const auto& [k, v] : extra) replaced = replaced || named(kv, k);
    for (const std::string& k : unset) replaced = replaced || named(kv, k);
    if (!replaced) env.emplace_back(kv);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

std::string NotFound(const std::string& name) {
  return "exec: \"" + name + "\": executable file not found in $PATH";
}

// A write to a pipe whose reader has gone must fail with EPIPE, not end the whole program.
ssize_t WriteNoSigpipe(int fd, const char* data, size_t n) {
  sigset_t pipeSet, old, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  sigpending(&pending);
  bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t w = ::write(fd, data, n);
  int saved = errno;
  if (w < 0 && saved == EPIPE && !alreadyPending) {
    timespec zero{};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return w;
}

std::string DescribeStatus(int st) {
  if (WIFEXITED(st)) return "exit status " + std::to_string(WEXITSTATUS(st));
  if (WIFSIGNALED(st)) {
    int sig = WTERMSIG(st);
    const char* name = sig == SIGKILL ? "killed" : ::strsignal(sig);
    return std::string("signal: ") + (name ? name : std::to_string(sig));
  }
  return "wait status " + std::to_string(st);
}

}  // namespace

Expected<std::string> LookPath(const std::string& name) {
  const char* env = std::getenv("PATH");
  std::string_view dirs = env ? env : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string full(dir);
      full.append("/").append(name);
      struct stat st {};
      if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0) return full;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return Fail(NotFound(name));
}

namespace {

struct Spawned {
  std::optional<Child> child;
  UniqueFd in;  // our end of the child's standard input; closed unless asked for
  UniqueFd out;
  UniqueFd err;
};

// Our descriptors go to 0, 1 and 2 of the child; kept at 3 and above (even when this program was
// started with one of those closed), no dup2 in the child overwrites another one it still needs.
Status AboveStdio(UniqueFd& fd) {
  if (fd.get() > 2) return Ok();
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return Fail(std::string("fcntl: ") + std::strerror(errno));
  fd = UniqueFd(moved);
  return Ok();
}

// What the child reports through the CLOEXEC pipe when it cannot get to the new program; nothing
// arrives when exec succeeded.
struct ChildFailure {
  enum Step : int { kChdir = 1, kExec = 2 } step;
  int err;
};

struct ChildPlan {
  const char* path;
  char* const* argv;
  char* const* envp;
  const char* dir;           // null: stay
  int in, out, err, report;  // the child's standard streams, and where it reports a failure
  pid_t parent;
};

// The child below shares this program's memory until it runs the new program, so it goes through
// no library function that could touch shared state (a sanitizer's interceptors, a lock): only
// system calls, made directly.
#define KESTROVA_CHILD_CODE __attribute__((no_sanitize("address", "undefined", "thread")))

KESTROVA_CHILD_CODE [[noreturn]] void ReportAndExit(int report, ChildFailure::Step step) {
  const ChildFailure f{step, errno};
  (void)::syscall(SYS_write, report, &f, sizeof f);
  ::syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

// The kernel's sigaction; zeroed, it is SIG_DFL with no flags and an empty mask (a kernel without
// the restorer field reads the mask from the zeroed word after the flags).
struct KernelSigaction {
  void* handler;
  unsigned long flags;
  void* restorer;
  unsigned long mask;
};

// Runs in the child, on a stack of its own, while the thread that started it waits: nothing but
// system calls until exec.
KESTROVA_CHILD_CODE [[noreturn]] void ExecChild(const ChildPlan& p) {
  constexpr long kSigsetBytes = sizeof(unsigned long);
  // Handlers were copied from the parent; none of them may run here once signals are unblocked.
  for (int sig = 1; sig < NSIG; ++sig) {
    KernelSigaction sa{};
    if (::syscall(SYS_rt_sigaction, sig, nullptr, &sa, kSigsetBytes) == 0 &&
        sa.handler != reinterpret_cast<void*>(SIG_DFL) && sa.handler != reinterpret_cast<void*>(SIG_IGN)) {
      const KernelSigaction dfl{};
      ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, kSigsetBytes);
    }
  }
  // Dies with us. Had we died before the request took effect, the child now belongs to another parent.
  if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::syscall(SYS_getppid) != p.parent) {
    ::syscall(SYS_exit_group, 127);
  }
  // Our descriptors are all above 2 (AboveStdio), so dup3 never meets its own target.
  if (::syscall(SYS_dup3, p.in, 0, 0) < 0 || ::syscall(SYS_dup3, p.out, 1, 0) < 0 ||
      ::syscall(SYS_dup3, p.err, 2, 0) < 0) {
    ReportAndExit(p.report, ChildFailure::kExec);
  }
  if (p.dir && ::syscall(SYS_chdir, p.dir) != 0) ReportAndExit(p.report, ChildFailure::kChdir);
  // A new program starts with every signal deliverable, whatever this thread had blocked.
  const unsigned long none = 0;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, kSigsetBytes);
  ::syscall(SYS_execve, p.path, p.argv, p.envp);
  ReportAndExit(p.report, ChildFailure::kExec);
}

KESTROVA_CHILD_CODE int ChildMain(void* plan) {
  ExecChild(*static_cast<const ChildPlan*>(plan));
}

// Starts the child with its standard output and error on pipes, and standard input on a pipe
// (withStdin) or /dev/null.
Expected<Spawned> Spawn(const ProcessSpec& spec, bool withStdin) {
  if (spec.argv.empty()) return Fail("exec: no command");
  const std::string& name = spec.argv[0];
  std::string path = spec.executable;
  if (path.empty() && name.find('/') != std::string::npos) path = name;
  if (path.empty()) {
    auto found = LookPath(name);
    RETURN_IF_ERROR(found);
    path = std::move(*found);
  }
  auto outPipe = MakePipe();
  RETURN_IF_ERROR(outPipe);
  auto errPipe = MakePipe();
  RETURN_IF_ERROR(errPipe);
  auto reportPipe = MakePipe();
  RETURN_IF_ERROR(reportPipe);
  std::optional<Pipe> inPipe;
  UniqueFd childIn;
  if (withStdin) {
    auto p = MakePipe();
    RETURN_IF_ERROR(p);
    inPipe = std::move(*p);
    childIn = std::move(inPipe->read);
  } else {
    childIn = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!childIn) return Fail(std::string("open /dev/null: ") + std::strerror(errno));
  }
  for (UniqueFd* fd : {&childIn, &outPipe->write, &errPipe->write, &reportPipe->write}) {
    auto st = AboveStdio(*fd);
    RETURN_IF_ERROR(st);
  }

  // Everything the child needs is built before it starts: it may not allocate.
  std::vector<char*> argv;
  for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = BuildEnv(spec.extra_env, spec.unset_env);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // All signals stay blocked while the child starts, so that none is handled in it before its
  // handlers are reset.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const ChildPlan plan{.path = path.c_str(),
                       .argv = argv.data(),
                       .envp = envp.data(),
                       .dir = spec.dir.empty() ? nullptr : spec.dir.c_str(),
                       .in = childIn.get(),
                       .out = outPipe->write.get(),
                       .err = errPipe->write.get(),
                       .report = reportPipe->write.get(),
                       .parent = ::getpid()};
  // The child shares our memory until it runs the program (this thread waits meanwhile): no page
  // tables are copied, and the threads that go on working meet no copy-on-write faults, which cost
  // far more than the spawn itself in a large program.
  constexpr size_t kChildStack = 128 * 1024;
  void* stack = ::mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  pid_t pid = -1;
  int forkErr = errno;
  if (stack != MAP_FAILED) {
    pid = ::clone(ChildMain, static_cast<char*>(stack) + kChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD,
                  const_cast<ChildPlan*>(&plan));
    forkErr = errno;
    ::munmap(stack, kChildStack);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return Fail("fork/exec " + name + ": " + std::strerror(forkErr));

  Child child(pid);
  childIn.Close();
  outPipe->write.Close();
  errPipe->write.Close();
  reportPipe->write.Close();
  ChildFailure failure{};
  ssize_t r;
  while ((r = ::read(reportPipe->read.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  if (r > 0) {
    // ~Child reaps it.
    if (failure.step == ChildFailure::kChdir) return Fail("chdir " + spec.dir + ": " + std::strerror(failure.err));
    if (failure.err == ENOENT) return Fail(NotFound(name));
    return Fail("fork/exec " + name + ": " + std::strerror(failure.err));
  }
  Spawned s;
  s.child.emplace(std::move(child));
  if (inPipe) s.in = std::move(inPipe->write);
  s.out = std::move(outPipe->read);
  s.err = std::move(errPipe->read);
  return s;
}

// How a child that has been waited for ended.
struct Ending {
  std::optional<Error> failure;
  int exitCode = -1;  // the exit status when it exited normally, else -1
};

Error StallError(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  std::string text = ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
  return Error::WithDetail("no output for " + text, Stalled{limit});
}

Ending Outcome(const Child::Waited& w, bool cancelled, std::chrono::milliseconds stalled = {}) {
  if (stalled.count() > 0) return {StallError(stalled), -1};
  if (cancelled) return {Error("signal: killed (context canceled)"), -1};
  if (w.err != 0) return {Error("wait: " + std::string(std::strerror(w.err))), -1};
  if (WIFEXITED(w.status)) {
    const int code = WEXITSTATUS(w.status);
    if (code != 0) return {Error(DescribeStatus(w.status)), code};
    return {std::nullopt, code};
  }
  return {Error(DescribeStatus(w.status)), -1};
}

}  // namespace

ProcessOutput RunProcess(const Context& ctx, const ProcessSpec& spec) {
  ProcessOutput res;
  if (spec.argv.empty()) {
    res.failure = Error("exec: no command");
    return res;
  }
  if (ctx.Done()) {
    res.failure = Error("context canceled");
    return res;
  }
  auto spawned = Spawn(spec, false);
  if (!spawned) {
    res.failure = std::move(spawned.error());
    return res;
  }
  Child& child = *spawned->child;

  // Drain both pipes; wake up now and then to notice a cancelled context.
  pollfd fds[2] = {{spawned->out.get(), POLLIN, 0}, {spawned->err.get(), POLLIN, 0}};
  std::string* sinks[2] = {&res.out, &res.err};
  int open = 2;
  bool cancelled = false;
  bool stalled = false;
  auto progressed = std::chrono::steady_clock::now();
  char buf[65536];
  while (open > 0) {
    if (ctx.Done()) {
      cancelled = true;
      child.Kill();
      break;
    }
    if (spec.stall_limit.count() > 0 && std::chrono::steady_clock::now() - progressed >= spec.stall_limit) {
      stalled = true;
      child.Kill();
      break;
    }
    int n = ::poll(fds, 2, 50);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        sinks[i]->append(buf, static_cast<size_t>(r));
        progressed = std::chrono::steady_clock::now();
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;
        --open;
      }
    }
  }

  auto [failure, exitCode] = Outcome(child.Wait(), cancelled, stalled ? spec.stall_limit : std::chrono::milliseconds{});
  res.failure = std::move(failure);
  res.exit_code = exitCode;
  return res;
}

struct StreamingProcess::State {
  State(Context c, std::chrono::milliseconds limit) : ctx(std::move(c)), stallLimit(limit) {}
  Context ctx;
  std::chrono::milliseconds stallLimit;
  bool stalled = false;
  std::optional<Child> child;
  UniqueFd in, out, err;
  bool outEnded = false;
  bool cancelled = false;
  bool finished = false;
  std::optional<Error> failure;
};

Expected<std::unique_ptr<StreamingProcess>> StreamingProcess::Start(const Context& ctx, const ProcessSpec& spec,
                                                                    bool withStdin) {
  if (ctx.Done()) return Fail("context canceled");
  auto spawned = Spawn(spec, withStdin);
  RETURN_IF_ERROR(spawned);
  std::unique_ptr<StreamingProcess> p(new StreamingProcess());
  p->state_ = std::make_unique<State>(ctx, spec.stall_limit);
  p->state_->child.emplace(std::move(*spawned->child));
  p->state_->in = std::move(spawned->in);
  p->state_->out = std::move(spawned->out);
  p->state_->err = std::move(spawned->err);
  // No pipe may block: a write must not wait while the child waits for us to read its output.
  for (int fd : {p->state_->in.get(), p->state_->out.get(), p->state_->err.get()}) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, O_NONBLOCK);
  }
  return p;
}

StreamingProcess::StreamingProcess() = default;
StreamingProcess::~StreamingProcess() = default;  // ~Child kills and reaps a child still running

// Moves data between the pipes: reads standard output (true once some arrived) and, when asked,
// writes standard input (true once some was written); standard error is collected on the side.
// The descriptors are non-blocking, so a ready pipe costs one system call and poll runs only when
// neither side can move. The stall limit counts from the start of this wait: a child left idle
// while we were busy elsewhere has not stalled.
bool StreamingProcess::Pump(std::string_view* toWrite) {
  State& s = *state_;
  char buf[65536];
  auto progressed = std::chrono::steady_clock::now();
  while (true) {
    if (s.ctx.Done()) {
      s.cancelled = true;
      s.outEnded = true;
      s.child->Kill();
      return false;
    }
    if (s.stallLimit.count() > 0 && std::chrono::steady_clock::now() - progressed >= s.stallLimit) {
      s.stalled = true;
      s.outEnded = true;
      s.child->Kill();
      return false;
    }
    bool wantWrite = toWrite && !toWrite->empty() && s.in.get() >= 0;
    if (wantWrite) {
      ssize_t w = WriteNoSigpipe(s.in.get(), toWrite->data(), toWrite->size());
      if (w > 0) {
        toWrite->remove_prefix(static_cast<size_t>(w));
        return true;
      }
      if (w < 0 && errno != EINTR && errno != EAGAIN) {
        // The child stopped reading (it exited): what it printed tells why.
        s.in.Close();
        toWrite->remove_prefix(toWrite->size());
        return true;
      }
    }
    ssize_t r = ::read(s.out.get(), buf, sizeof buf);
    if (r > 0) {
      out_.append(buf, static_cast<size_t>(r));
      bytesRead_ += static_cast<uint64_t>(r);
      return true;
    }
    if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
      s.out.Close();
      s.outEnded = true;
      return false;
    }
    pollfd fds[3] = {{s.out.get(), POLLIN, 0}, {s.err.get(), POLLIN, 0}, {wantWrite ? s.in.get() : -1, POLLOUT, 0}};
    int n = ::poll(fds, 3, 50);
    if (n < 0 && errno != EINTR) {
      s.child->Kill();
      s.out.Close();
      s.outEnded = true;
      return false;
    }
    if (n > 0 && fds[1].fd >= 0 && fds[1].revents) {
      ssize_t e = ::read(s.err.get(), buf, sizeof buf);
      if (e > 0) {
        errText_.append(buf, static_cast<size_t>(e));
        progressed = std::chrono::steady_clock::now();
      } else if (e == 0 || (errno != EINTR && errno != EAGAIN)) {
        s.err.Close();
      }
    }
  }
}

bool StreamingProcess::Fill() {
  if (state_->outEnded) return false;
  if (readPos_ > 0 && readPos_ * 2 >= out_.size()) {
    out_.erase(0, readPos_);
    readPos_ = 0;
  }
  return Pump(nullptr);
}

bool StreamingProcess::Write(std::string_view data) {
  State& s = *state_;
  if (s.in.get() < 0) return false;
  if (readPos_ > 0 && readPos_ * 2 >= out_.size()) {
    out_.erase(0, readPos_);
    readPos_ = 0;
  }
  while (!data.empty()) {
    if (!Pump(&data) && s.outEnded && !data.empty()) return false;
  }
  return s.in.get() >= 0;
}

void StreamingProcess::CloseInput() {
  state_->in.Close();
}

std::optional<Error> StreamingProcess::Finish(bool stopEarly) {
  State& s = *state_;
  if (s.finished) return s.failure;
  s.in.Close();
  if (stopEarly) {
    s.child->Kill();
  } else {
    while (Pump(nullptr)) {
    }
  }
  // Collect the rest of standard error so that a failure message is complete.
  char buf[65536];
  while (s.err.get() >= 0) {
    ssize_t r = ::read(s.err.get(), buf, sizeof buf);
    if (r > 0) {
      errText_.append(buf, static_cast<size_t>(r));
    } else if (r < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd fd{s.err.get(), POLLIN, 0};
      ::poll(&fd, 1, 50);
    } else {
      s.err.Close();
    }
  }
  const Child::Waited waited = s.child->Wait();
  s.finished = true;
  if (!stopEarly)
    s.failure = Outcome(waited, s.cancelled, s.stalled ? s.stallLimit : std::chrono::milliseconds{}).failure;
  return s.failure;
}

}  // namespace kestrova::platform
