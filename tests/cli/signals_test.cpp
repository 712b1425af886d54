// An interrupted run takes its git children with it: SIGINT and SIGTERM cancel the run (children
// killed and reaped, exit status 128 + the signal), and a child dies with the program even when
// the program is killed outright.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/repo.h"

extern char** environ;

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadFile;
using testing::TempDir;
using testing::TestRepo;

// Whether pid names a live process (a zombie waiting for its parent counts as gone).
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool GoneWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (Alive(pid)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class Interrupted : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.CommitFiles({{"app.py", "print(1)\n"}}, "feat: start", {}, 3);
    // A git that hangs: it records its process id and sleeps in place (exec keeps the id).
    const std::string git = bin_.Path() + "/git";
    testing::WriteFile(git, "#!/bin/sh\necho $$ > '" + pidFile_ + "'\nexec sleep 60\n");
    ASSERT_EQ(::chmod(git.c_str(), 0755), 0);
  }

  // Starts kestrova analyze with the hanging git first on PATH; stderr goes to errFile_.
  pid_t Start() {
    const std::string path = "PATH=" + bin_.Path() + ":/usr/bin:/bin";
    std::vector<std::string> env{path};
    for (char** e = environ; *e != nullptr; ++e) {
      if (!std::string(*e).starts_with("PATH=")) env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{KESTROVA_BINARY, "analyze", repo_.Path()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, KESTROVA_BINARY, &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  }

  // The hanging git's process id, once it has started.
  pid_t WaitForChild() {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      const std::string s = ReadFile(pidFile_);
      if (!s.empty() && s.back() == '\n') return static_cast<pid_t>(std::stoi(s));
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "git was never started";
    return -1;
  }

  TestRepo repo_;
  TempDir bin_;
  TempDir scratch_;
  std::string pidFile_ = scratch_.Path() + "/git.pid";
  std::string errFile_ = scratch_.Path() + "/stderr";
};

TEST_F(Interrupted, ASignalCancelsTheRunAndItsChildren) {
  for (const int sig : {SIGINT, SIGTERM}) {
    fs::remove(pidFile_);
    const pid_t run = Start();
    ASSERT_GT(run, 0);
    const pid_t git = WaitForChild();
    ASSERT_GT(git, 0);
    ASSERT_EQ(::kill(run, sig), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig << ": status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    // Reaped by the program before it exited: no such process any more, not even a zombie.
    EXPECT_FALSE(Alive(git)) << "signal " << sig;
    EXPECT_NE(::kill(git, 0), 0);
    // Quietly: the prompt comes back without a report of the query that was cut short.
    EXPECT_EQ(ReadFile(errFile_), "") << "signal " << sig;
  }
}

TEST_F(Interrupted, AChildDiesWithTheProgramEvenWhenItIsKilled) {
  const pid_t run = Start();
  ASSERT_GT(run, 0);
  const pid_t git = WaitForChild();
  ASSERT_GT(git, 0);
  ASSERT_EQ(::kill(run, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(run, &status, 0), run);
  EXPECT_TRUE(GoneWithin(git, 5s)) << "git outlived the program";
  if (Alive(git)) ::kill(git, SIGKILL);
}

}  // namespace
}  // namespace kestrova
