// A repository prepared by someone else is data: analysing it must not run a program it holds or
// names, whatever PATH says and whatever its .git/config sets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "support/loopback_hub.h"
#include "support/repo.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunBinary;
using testing::RunResult;
using testing::TempDir;
using testing::TestRepo;
using testing::WriteFile;

// An executable shell script that appends its name and arguments to `marker`.
void WriteTrap(const std::string& path, const std::string& marker, const std::string& rest = "exit 1\n") {
  WriteFile(path, "#!/bin/sh\necho \"$0 $*\" >> '" + marker + "'\n" + rest);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

std::string RealGitDir() {
  auto git = platform::LookPath("git");
  return git ? fs::path(*git).parent_path().string() : "/usr/bin";
}

TEST(UntrustedRepository, AGitInsideItNeverRunsWhateverPathSays) {
  TestRepo repo;
  repo.CommitFiles({{"app.py", "print(1)\n"}}, "feat: start", {}, 3);
  TempDir outside;
  const std::string marker = outside.Path() + "/ran";
  WriteTrap(repo.Path() + "/git", marker);
  TempDir home;
  const std::string down = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
  const std::vector<std::pair<std::string, std::string>> hubEnv = {
      {"HOME", home.Path()}, {"KESTROVA_CONFIG", ""}, {"KESTROVA_HUB_URL", down}};

  // Empty and relative entries name the current folder, which is (or becomes) the repository.
  for (const std::string& path : {":" + RealGitDir(), RealGitDir() + ":", ".:" + RealGitDir(), "git:" + RealGitDir()}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"analyze", "."}, std::vector<std::string>{"analyze", repo.Path(), "--output=json"},
          std::vector<std::string>{"report", "."}}) {
      auto env = hubEnv;
      env.emplace_back("PATH", path);
      const RunResult r = RunBinary(args, env, repo.Path());
      EXPECT_EQ(r.exit_code, 0) << "PATH=" << path << " " << args[0] << ": " << r.err;
      EXPECT_FALSE(fs::exists(marker)) << "PATH=" << path << " " << args[0] << " ran " << ReadFile(marker);
    }
  }

  // With no real git to be found, the run fails and says why.
  const std::string notFound = "exec: \"git\": executable file not found in $PATH";
  for (const std::string path : {"", ".", ":"}) {
    const RunResult r = RunBinary({"analyze", "."}, {{"PATH", path}}, repo.Path());
    EXPECT_EQ(r.exit_code, 1) << "PATH=" << path;
    EXPECT_NE(r.err.find(notFound), std::string::npos) << "PATH=" << path << ": " << r.err;
    EXPECT_FALSE(fs::exists(marker));
  }
}

TEST(UntrustedRepository, ProgramsItsConfigNamesNeverRun) {
  TestRepo repo;
  TempDir outside;
  const std::string marker = outside.Path() + "/ran";
  // A signing program good enough to make a signed commit; asked to verify one, it leaves a mark.
  const std::string gpg = outside.Path() + "/gpg";
  WriteFile(gpg,
            "#!/bin/sh\n"
            "case \" $* \" in *\" --verify \"*) echo \"gpg $*\" >> '" +
                marker +
                "'; exit 1;; esac\n"
                "cat >/dev/null\n"
                "printf '\\n[GNUPG:] SIG_CREATED D 1 8 00 0 0\\n' >&2\n"
                "printf -- '-----BEGIN PGP SIGNATURE-----\\n\\nZmFrZQ==\\n-----END PGP SIGNATURE-----\\n'\n");
  ASSERT_EQ(::chmod(gpg.c_str(), 0755), 0);
  const std::string fsmonitor = outside.Path() + "/fsmonitor";
  WriteTrap(fsmonitor, marker);

  repo.Write("app.py", "print(1)\n");
  repo.Git({"add", "-A"});
  repo.Git({"-c", "gpg.program=" + gpg, "commit", "-q", "-S", "-m", "feat: signed start"}, 5);
  repo.CommitFiles({{"app.py", "print(2)\n"}, {"lib.py", "x = 1\n"}}, "fix: second", {}, 2);
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"core.fsmonitor", fsmonitor}, {"log.showSignature", "true"}, {"gpg.program", gpg}}) {
    repo.Git({"config", key, value});
  }

  // The traps work: plain git runs both.
  testing::Run({"git", "log", "-1", "--format=%H", "HEAD~1"}, {}, repo.Path());
  testing::Run({"git", "ls-files"}, {}, repo.Path());
  ASSERT_TRUE(fs::exists(marker));
  const std::string sprung = ReadFile(marker);
  EXPECT_NE(sprung.find("gpg "), std::string::npos) << sprung;
  EXPECT_NE(sprung.find("fsmonitor"), std::string::npos) << sprung;
  fs::remove(marker);

  const RunResult json = RunBinary({"analyze", repo.Path(), "--output=json"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  const RunResult html = RunBinary({"analyze", repo.Path(), "--output=html"});
  EXPECT_EQ(html.exit_code, 0) << html.err;
  EXPECT_FALSE(fs::exists(marker)) << ReadFile(marker);
  // And the analysis still saw everything: both commits, both files.
  EXPECT_NE(json.out.find("\"total_commits\": 2"), std::string::npos) << json.out.substr(0, 2000);
}

}  // namespace
}  // namespace kestrova
