#include "cli/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "analyzer/analyses.h"
#include "support/repo.h"

extern char** environ;

namespace kestrova::cli {
namespace {

using namespace std::chrono_literals;

TEST(ProgressLine, RendersWithinTheWindow) {
  EXPECT_EQ(ProgressLine::Render("hotspots 1/8", 3456ms, 80), "kestrova \u00b7 hotspots 1/8 \u00b7 3.4s");
  EXPECT_EQ(ProgressLine::Render("dead_code 5/8", 61234ms, 80), "kestrova \u00b7 dead_code 5/8 \u00b7 61.2s");
  // One column short of the width, counted in characters: the middle dot is two bytes, one column.
  EXPECT_EQ(ProgressLine::Render("hotspots 1/8", 0ms, 13), "kestrova \u00b7 h");
  EXPECT_EQ(ProgressLine::Render("x", 0ms, 1), "");
}

TEST(ProgressLine, ShowsControlsAndBidiEscapedAndCountsTheEscapes) {
  EXPECT_EQ(ProgressLine::Render("\x1b]0;x\a\u202Eab", 1200ms, 80),
            "kestrova \u00b7 \\x1b]0;x\\x07\\u202eab \u00b7 1.2s");
  // Cut in the escaped text, never inside a raw sequence.
  EXPECT_EQ(ProgressLine::Render("\x1b[2J\xff", 0ms, 20), "kestrova \u00b7 \\x1b[2J\\");
}

// kestrova analyze with standard error on a terminal (a pseudo-terminal made here) and standard
// output discarded; returns everything the terminal received.
std::string AnalyzeOnATerminal(const std::vector<std::string>& extra) {
  testing::TestRepo repo;
  repo.CommitFiles({{"app.py", "1\n"}}, "feat: start", {}, 3);
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(::grantpt(master), 0);
  EXPECT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);

  std::vector<std::string> args{KESTROVA_BINARY, "analyze", repo.Path()};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, slave.c_str(), O_RDWR | O_NOCTTY, 0);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, KESTROVA_BINARY, &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);

  std::string got;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO: the last holder of the terminal's other side has gone
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got;
  ::close(master);
  return got;
}

TEST(ProgressLine, ShownOnATerminalAndClearedAtTheEnd) {
  const std::string shown = AnalyzeOnATerminal({});
  // Every analysis of the registry in turn, counted.
  const auto analyses = analyzer::Analyses();
  const std::string n = std::to_string(analyses.size());
  EXPECT_TRUE(
      shown.starts_with("\r\033[Kkestrova \u00b7 " + std::string(analyses.front().Name) + " 1/" + n + " \u00b7 "))
      << shown;
  EXPECT_NE(shown.find("kestrova \u00b7 " + std::string(analyses.back().Name) + " " + n + "/" + n + " \u00b7 "),
            std::string::npos)
      << shown;
  EXPECT_TRUE(shown.ends_with("\r\033[K")) << shown;
  EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;  // one line, redrawn in place

  EXPECT_EQ(AnalyzeOnATerminal({"--quiet"}), "");
  EXPECT_EQ(AnalyzeOnATerminal({"-q", "--output=json"}), "");
  // Not a terminal: nothing, as every other test of the command sees on its pipe.
}

}  // namespace
}  // namespace kestrova::cli
