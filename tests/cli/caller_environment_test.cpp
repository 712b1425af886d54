// The path given is what is analysed, under the pinned settings, whatever the caller's environment
// says about git: variables that point git at another repository, and the settings `git -c`
// exports to the programs it starts (as when kestrova runs as a git alias).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/repo.h"

namespace kestrova {
namespace {

using testing::RunBinary;
using testing::TempDir;
using testing::TestRepo;

std::string withoutTimes(const std::string& json) {
  return std::regex_replace(json, std::regex(R"("execution_ms": \d+)"), "");
}

TEST(CallerEnvironment, NeitherRedirectsNorOutranksTheRun) {
  TestRepo analysed;
  analysed.CommitFiles({{"a.go", "1\n"}, {"old.go", "1\n"}}, "feat: start", {}, 300);
  analysed.Git({"mv", "old.go", "moved.go"});
  analysed.CommitFiles({{"a.go", "2\n"}}, "fix: a", {}, 20);
  analysed.CommitFiles({{"a.go", "3\n"}, {"b.go", "1\n"}}, "feat: b", {}, 10);
  TestRepo other;
  other.CommitFiles({{"elsewhere.py", "1\n"}}, "chore: another repository", {}, 5);
  TempDir scratch;
  const std::string marker = scratch.Path() + "/ran";
  const std::string hook = scratch.Path() + "/hook.sh";
  testing::WriteFile(hook, "#!/bin/sh\ntouch '" + marker + "'\n");
  ASSERT_EQ(::chmod(hook.c_str(), 0755), 0);

  const std::vector<std::string> args{"analyze", analysed.Path(), "--output", "json", "-q", "--no-cache"};
  const auto plain = RunBinary(args);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  ASSERT_THAT(plain.out, ::testing::HasSubstr("\"total_commits\": 3"));

  const std::string otherGit = other.Path() + "/.git";
  using Env = std::vector<std::pair<std::string, std::string>>;
  const std::vector<std::pair<std::string, Env>> cases{
      {"another repository", {{"GIT_DIR", otherGit}, {"GIT_WORK_TREE", other.Path()}}},
      {"its index and objects",
       {{"GIT_INDEX_FILE", otherGit + "/index"},
        {"GIT_OBJECT_DIRECTORY", otherGit + "/objects"},
        {"GIT_ALTERNATE_OBJECT_DIRECTORIES", otherGit + "/objects"},
        {"GIT_COMMON_DIR", otherGit}}},
      // Settings the run pins, given the way `git -c` passes them on: renames counted otherwise,
      // a program run for the index, commits listed with their signatures.
      {"git -c settings",
       {{"GIT_CONFIG_PARAMETERS",
         "'diff.renames'='false' 'core.fsmonitor'='" + hook + "' 'log.showsignature'='true'"}}},
  };
  for (const auto& [what, env] : cases) {
    const auto run = RunBinary(args, env);
    ASSERT_EQ(run.exit_code, 0) << what << ": " << run.err;
    EXPECT_EQ(withoutTimes(run.out), withoutTimes(plain.out)) << what;
  }
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the caller's core.fsmonitor ran";
}

}  // namespace
}  // namespace kestrova
