#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <string>
#include <utility>

extern char** environ;

namespace kestrova::platform {
namespace {

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { Close(); }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

Result<Pipe> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(std::string("pipe: ") + std::strerror(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Owns a started child: if it is still running when this goes away, it is killed and reaped.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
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
  if (!Findable(spec.argv[0])) {
    res.failure = Error("exec: \"" + spec.argv[0] + "\": executable file not found in $PATH");
    return res;
  }

  auto outPipe = MakePipe();
  auto errPipe = MakePipe();
  if (!outPipe || !errPipe) {
    res.failure = outPipe ? errPipe.error() : outPipe.error();
    return res;
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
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
  if (rc != 0) {
    if (rc == ENOENT && !spec.dir.empty())
      res.failure = Error("chdir " + spec.dir + ": " + std::strerror(rc));
    else
      res.failure = Error("fork/exec " + spec.argv[0] + ": " + std::strerror(rc));
    return res;
  }
  Child child(pid);

  // Drain both pipes; wake up now and then to notice a cancelled context.
  pollfd fds[2] = {{outPipe->read.get(), POLLIN, 0}, {errPipe->read.get(), POLLIN, 0}};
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
  if (cancelled) {
    res.failure = Error("signal: killed (context canceled)");
  } else if (st == -1) {
    res.failure = Error("wait: " + std::string(std::strerror(errno)));
  } else if (WIFEXITED(st)) {
    res.exit_code = WEXITSTATUS(st);
    if (res.exit_code != 0) res.failure = Error(DescribeStatus(st));
  } else {
    res.failure = Error(DescribeStatus(st));
  }
  return res;
}

}  // namespace kestrova::platform
