#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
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
  // Waits for the child; returns the raw wait status.
  int Wait() {
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0) {
      if (errno != EINTR) {
        st = -1;
        break;
      }
    }
    pid_ = -1;
    return st;
  }

 private:
  pid_t pid_;
};

// The environment of the child: ours, with extra variables added or replaced.
std::vector<std::string> BuildEnv(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    bool replaced = false;
    for (const auto& [k, v] : extra) {
      if (kv.size() > k.size() && kv.substr(0, k.size()) == k && kv[k.size()] == '=') replaced = true;
    }
    if (!replaced) env.emplace_back(kv);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

// Whether the executable can be found, so that a missing one gets a clear message.
bool Findable(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string_view p = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = p.find(':');
    std::string_view dir = p.substr(0, colon);
    std::string full;
    full.reserve(dir.size() + name.size() + 2);
    full.append(dir.empty() ? std::string_view(".") : dir).append("/").append(name);
    if (::access(full.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    p.remove_prefix(colon + 1);
  }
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

namespace {

struct Spawned {
  std::optional<Child> child;
  UniqueFd in;  // our end of the child's standard input; closed unless asked for
  UniqueFd out;
  UniqueFd err;
};

// Starts the child with its standard output and error on pipes, and standard input on a pipe
// (withStdin) or /dev/null.
Expected<Spawned> Spawn(const ProcessSpec& spec, bool withStdin) {
  if (spec.argv.empty()) return Fail("exec: no command");
  if (!Findable(spec.argv[0])) {
    return Fail("exec: \"" + spec.argv[0] + "\": executable file not found in $PATH");
  }
  auto outPipe = MakePipe();
  RETURN_IF_ERROR(outPipe);
  auto errPipe = MakePipe();
  RETURN_IF_ERROR(errPipe);
  std::optional<Pipe> inPipe;
  if (withStdin) {
    auto p = MakePipe();
    RETURN_IF_ERROR(p);
    inPipe = std::move(*p);
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (inPipe) {
    posix_spawn_file_actions_adddup2(&fa, inPipe->read.get(), 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&fa, outPipe->write.get(), 1);
  posix_spawn_file_actions_adddup2(&fa, errPipe->write.get(), 2);
  if (!spec.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, spec.dir.c_str());

  std::vector<char*> argv;
  for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = BuildEnv(spec.extra_env);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, spec.argv[0].c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  outPipe->write.Close();
  errPipe->write.Close();
  if (inPipe) inPipe->read.Close();
  if (rc != 0) {
    if (rc == ENOENT && !spec.dir.empty()) return Fail("chdir " + spec.dir + ": " + std::strerror(rc));
    return Fail("fork/exec " + spec.argv[0] + ": " + std::strerror(rc));
  }
  Spawned s;
  s.child.emplace(pid);
  if (inPipe) s.in = std::move(inPipe->write);
  s.out = std::move(outPipe->read);
  s.err = std::move(errPipe->read);
  return s;
}

// The failure, if any, of a child that has been waited for.
std::optional<Error> Outcome(int st, bool cancelled, int* exitCode) {
  if (cancelled) return Error("signal: killed (context canceled)");
  if (st == -1) return Error("wait: " + std::string(std::strerror(errno)));
  if (WIFEXITED(st)) {
    *exitCode = WEXITSTATUS(st);
    if (*exitCode != 0) return Error(DescribeStatus(st));
    return std::nullopt;
  }
  return Error(DescribeStatus(st));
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
  char buf[65536];
  while (open > 0) {
    if (ctx.Done()) {
      cancelled = true;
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
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;
        --open;
      }
    }
  }

  int st = child.Wait();
  res.failure = Outcome(st, cancelled, &res.exit_code);
  return res;
}

struct StreamingProcess::State {
  explicit State(Context c) : ctx(std::move(c)) {}
  Context ctx;
  std::optional<Child> child;
  UniqueFd in, out, err;
  bool outEnded = false;
  bool cancelled = false;
  bool finished = false;
  std::optional<Error> failure;
  int exitCode = -1;
};

Expected<std::unique_ptr<StreamingProcess>> StreamingProcess::Start(const Context& ctx, const ProcessSpec& spec,
                                                                    bool withStdin) {
  if (ctx.Done()) return Fail("context canceled");
  auto spawned = Spawn(spec, withStdin);
  RETURN_IF_ERROR(spawned);
  std::unique_ptr<StreamingProcess> p(new StreamingProcess());
  p->state_ = std::make_unique<State>(ctx);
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
// neither side can move.
bool StreamingProcess::Pump(std::string_view* toWrite) {
  State& s = *state_;
  char buf[65536];
  while (true) {
    if (s.ctx.Done()) {
      s.cancelled = true;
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
  int st = s.child->Wait();
  s.finished = true;
  if (!stopEarly) s.failure = Outcome(st, s.cancelled, &s.exitCode);
  return s.failure;
}

}  // namespace kestrova::platform
