#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "support/repo.h"

namespace kestrova::cli {
namespace {

using testing::RunBinary;
using testing::TestRepo;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// KESTROVA_TRACE=1 tells on standard error, a line each, every git child a run starts (named by
// its row of the query table, with its command line) and how it ended, and what the history cache
// decided; the results on standard output are the same bytes as without it. Names from the
// repository reach the terminal escaped.
TEST(Trace, TellsEveryGitChildAndTheCacheAndLeavesTheResultsAlone) {
  TestRepo repo;
  const std::string odd = "we\x1b[31mird";
  repo.CommitFiles({{"a.go", "1\n"}, {odd + "/b.go", "1\n"}, {"old.go", "1\n"}}, "feat: start", {}, 400);
  repo.Git({"checkout", "-q", "-b", "topic"});
  repo.CommitFiles({{"a.go", "2\n"}}, "fix: a", {"Bob", "bob@example.com"}, 20);
  repo.Git({"checkout", "-q", "-"});
  repo.Merge("topic", "Merge branch 'topic'", {}, 10);
  testing::TempDir cache;
  const std::vector<std::pair<std::string, std::string>> env{{"XDG_CACHE_HOME", cache.Path()}};
  auto withTrace = env;
  withTrace.emplace_back("KESTROVA_TRACE", "1");

  const std::vector<std::string> args{"analyze", repo.Path(), "--output", "json", "-q"};
  const auto plain = RunBinary({"analyze", repo.Path(), "--output", "json", "-q", "--no-cache"}, env);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  const auto first = RunBinary(args, withTrace);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const auto again = RunBinary(args, withTrace);
  ASSERT_EQ(again.exit_code, 0) << again.err;
  const std::regex timing(R"("execution_ms": \d+)");
  for (const auto* r : {&first, &again}) {
    EXPECT_EQ(std::regex_replace(r->out, timing, ""), std::regex_replace(plain.out, timing, ""));
  }

  for (const auto* r : {&first, &again}) {
    const std::regex starts(R"(git #(\d+) starts: ([a-z ]+) \(.+; read by .+\): git .+)");
    const std::regex ends(R"(git #(\d+) ends: ([a-z ]+), \d+\.\d{3} s, (\d+) bytes read)");
    std::map<std::string, std::string> open;
    std::vector<std::string> names;
    for (const std::string& line : linesOf(r->err)) {
      ASSERT_TRUE(line.starts_with("kestrova trace: ")) << line;
      const std::string said = line.substr(16);
      std::smatch m;
      if (std::regex_match(said, m, starts)) {
        EXPECT_TRUE(open.emplace(m[1], m[2]).second) << said;
        names.push_back(m[2]);
      } else if (std::regex_match(said, m, ends)) {
        ASSERT_TRUE(open.contains(m[1])) << said;
        EXPECT_EQ(open[m[1]], m[2]) << said;
        open.erase(m[1]);
      } else {
        EXPECT_THAT(said, ::testing::HasSubstr("history cache")) << said;
      }
    }
    EXPECT_TRUE(open.empty()) << "a child that never ended: " << open.begin()->second;
    EXPECT_THAT(names, ::testing::Contains("window"));
  }
  // The first run dates the dead file by walking the history and keeps what it learned; the one
  // after reads it back instead.
  EXPECT_THAT(first.err, ::testing::HasSubstr("commit listing"));
  EXPECT_THAT(first.err, ::testing::HasSubstr(": none yet"));
  EXPECT_THAT(first.err, ::testing::HasSubstr(": written: "));
  EXPECT_THAT(again.err, ::testing::HasSubstr("the history is not walked"));
  EXPECT_THAT(again.err, ::testing::HasSubstr("1 of 1 merge ranges were kept"));
  EXPECT_THAT(again.err, ::testing::Not(::testing::HasSubstr("commit listing")));

  const auto folder = RunBinary({"analyze", repo.Path(), "-q", "--no-cache", "--path", odd}, withTrace);
  ASSERT_EQ(folder.exit_code, 0) << folder.err;
  EXPECT_THAT(folder.err, ::testing::HasSubstr(":(literal)we\\x1b[31mird"));
  EXPECT_THAT(folder.err, ::testing::Not(::testing::HasSubstr("\x1b")));
}

}  // namespace
}  // namespace kestrova::cli
