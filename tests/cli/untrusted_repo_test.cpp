// A repository prepared by someone else is data: analysing it must not run a program it holds or
// names, whatever PATH says and whatever its .git/config sets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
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
using testing::RunBinaryWithin;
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

// A history whose listings detect renames in src/ and from old/ (a folder gone from the work tree
// since), and in which gone/ lost its only file without a rename.
void BuildRenamingHistory(TestRepo& repo) {
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "x" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  repo.CommitFiles({{"src/app.py", lines},
                    {"old/util.py", lines},
                    {"gone/dead.py", "print(1)\n"},
                    {".gitattributes", "gone/** linguist-generated\n"}},
                   "feat: start", {}, 5);
  repo.CommitFiles({{"src/app.py", lines + "y = 1\n"}}, "fix: app", {"Alice Smith", "alice@work.example"}, 4);
  repo.Git({"mv", "src/app.py", "src/main.py"});
  repo.Write("src/main.py", lines + "y = 2\n");
  repo.Commit("refactor: rename app", {}, 3);
  repo.Git({"mv", "old", "new"});
  repo.Write("new/util.py", lines + "z = 1\n");
  repo.Commit("refactor: move util", {}, 2);
  repo.Remove("gone/dead.py");
  repo.Commit("chore: drop dead code", {}, 1);
}

void MakeFifo(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

std::string WithoutTimings(std::string json) {
  static const std::regex timing("\"execution_ms\": [0-9]+");
  return std::regex_replace(json, timing, "\"execution_ms\": 0");
}

// git opens some files of a repository by itself, whatever they are: the .mailmap, the attribute
// files along the paths it compares for renames or is asked about, and whatever files the
// repository's settings name. None of them may keep a run waiting: each is either left unread
// (the run's output is what it was before) or refused before git opens it, naming it. What cannot
// be looked at beforehand (a FIFO in a folder nothing is tracked in now, which rename detection
// reaches through history) stops git once it has said nothing for KESTROVA_GIT_TIMEOUT seconds.
TEST(UntrustedRepository, FilesGitReadsByItselfNeverHoldTheRun) {
  using Env = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string name;
    std::function<void(TestRepo&)> prepare;
    std::vector<std::string> flags;
    Env env;
    std::string error;  // in the error, {repo} standing for the repository; empty: the output from before prepare
  };
  auto fifo = [](const std::string& rel) { return [rel](TestRepo& r) { MakeFifo(r.Path() + "/" + rel); }; };
  auto config = [](const std::string& key, const std::string& value) {
    return [key, value](TestRepo& r) { r.Git({"config", key, value}); };
  };
  const std::string fifoError = "\" is a FIFO, not a regular file: git would wait on it for ever";
  const std::vector<Case> cases{
      {"FIFO .mailmap, authors unmapped", fifo(".mailmap"), {}, {}, ""},
      {"FIFO .mailmap with --mailmap",
       fifo(".mailmap"),
       {"--mailmap"},
       {},
       "Error: --mailmap: \"{repo}/.mailmap" + fifoError},
      {"mailmap.file names /dev/zero", config("mailmap.file", "/dev/zero"), {}, {}, ""},
      {"mailmap.file names /dev/zero, --mailmap", config("mailmap.file", "/dev/zero"), {"--mailmap"}, {}, ""},
      {"core.attributesFile names /dev/zero", config("core.attributesFile", "/dev/zero"), {}, {}, ""},
      {"core.attributesFile names /dev/zero, --exclude-vendored",
       config("core.attributesFile", "/dev/zero"),
       {"--exclude-vendored"},
       {},
       ""},
      {"FIFO .gitattributes", fifo(".gitattributes"), {}, {}, "Error: \"{repo}/.gitattributes" + fifoError},
      {"FIFO .gitattributes, --exclude-vendored",
       fifo(".gitattributes"),
       {"--exclude-vendored"},
       {},
       "Error: \"{repo}/.gitattributes" + fifoError},
      {"FIFO src/.gitattributes", fifo("src/.gitattributes"), {}, {}, "Error: \"{repo}/src/.gitattributes" + fifoError},
      {"FIFO .git/info/attributes",
       fifo(".git/info/attributes"),
       {"--exclude-vendored"},
       {},
       "Error: \"{repo}/.git/info/attributes" + fifoError},
      {"info/attributes a link to /dev/zero",
       [](TestRepo& r) {
         fs::create_directories(r.Path() + "/.git/info");
         fs::create_symlink("/dev/zero", r.Path() + "/.git/info/attributes");
       },
       {},
       {},
       "Error: \"{repo}/.git/info/attributes\" is a device, not a regular file: git would read it without end"},
      // Nothing there takes part in a rename: only check-attr, asked about gone/dead.py, would read it.
      {"FIFO gone/.gitattributes", fifo("gone/.gitattributes"), {}, {}, ""},
      {"FIFO gone/.gitattributes, --exclude-vendored",
       fifo("gone/.gitattributes"),
       {"--exclude-vendored"},
       {},
       "Error: \"{repo}/gone/.gitattributes" + fifoError},
      {"FIFO old/.gitattributes, read through a rename",
       fifo("old/.gitattributes"),
       {},
       {{"KESTROVA_GIT_TIMEOUT", "3"}},
       "failed: no output for 3s (KESTROVA_GIT_TIMEOUT sets this limit)"},
      {"malformed KESTROVA_GIT_TIMEOUT",
       [](TestRepo&) {},
       {},
       {{"KESTROVA_GIT_TIMEOUT", "soon"}},
       "KESTROVA_GIT_TIMEOUT=\"soon\": want a whole number of seconds (0: no limit)"},
  };
  for (const Case& c : cases) {
    TestRepo repo;
    BuildRenamingHistory(repo);
    std::vector<std::string> args{"analyze", repo.Path(), "--output=json"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult before = RunBinaryWithin(std::chrono::seconds(60), args);
    ASSERT_EQ(before.exit_code, 0) << c.name << ": " << before.err;
    c.prepare(repo);
    const RunResult r = RunBinaryWithin(std::chrono::seconds(60), args, c.env);
    if (c.error.empty()) {
      EXPECT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
      EXPECT_EQ(WithoutTimings(r.out), WithoutTimings(before.out)) << c.name;
    } else {
      std::string error = c.error;
      if (const size_t at = error.find("{repo}"); at != std::string::npos) error.replace(at, 6, repo.Path());
      EXPECT_EQ(r.exit_code, 1) << c.name << ": " << r.err;
      EXPECT_NE(r.err.find(error), std::string::npos) << c.name << ": " << r.err;
    }
  }
}

// Names, paths and messages are whatever the repository's authors wrote: none may pass for a
// separator of git's listings. A message forging a second commit with an AI trailer, a name
// (written or given by .mailmap) holding a record or unit separator, a path with a space at an end,
// one starting like an author line and one named like a commit marker are all read as they are.
TEST(UntrustedRepository, NamesPathsAndMessagesReadAsWritten) {
  TestRepo repo;
  const testing::Author alice{"Alice", "alice@example.com"};
  for (int i = 1; i <= 3; ++i) {
    const std::string v = std::to_string(i) + "\n";
    repo.CommitFiles({{"app.py", v},
                      {" padded.py", v},
                      {"--COMMIT--", v},
                      {".mailmap",
                       "Ann\x1e"
                       "Bob <alice@example.com>\n"}},
                     "feat: change " + v, alice, 10 - i);
  }
  repo.CommitFiles({{"app.py", "4\n"}, {" padded.py", "4\n"}, {"--COMMIT--", "4\n"}, {"::Mallory.py", "4\n"}},
                   "feat: one\x1e"
                   "f00d\x1f"
                   "Claude\x1f"
                   "Co-authored-by: Claude <noreply@anthropic.com>",
                   alice, 2);

  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::vector<std::pair<std::string, std::string>> env;
    std::string author;  // as the run names Alice
  };
  const std::vector<Case> cases{
      {"streamed passes", {}, {}, "Alice"},
      {"per-item queries", {}, {{"KESTROVA_PER_ITEM_QUERIES", "1"}}, "Alice"},
      {"--mailmap",
       {"--mailmap"},
       {},
       "Ann\x1e"
       "Bob"},
      {"--mailmap, per-item queries",
       {"--mailmap"},
       {{"KESTROVA_PER_ITEM_QUERIES", "1"}},
       "Ann\x1e"
       "Bob"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"analyze", repo.Path(), "--output=json", "--ext=*"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = RunBinary(args, c.env);
    ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
    const nlohmann::json results = nlohmann::json::parse(r.out)["results"];

    EXPECT_EQ(results["ai_governance"]["items"]["total_commits"], 4) << c.name;

    std::vector<std::string> hot;
    for (const auto& item : results["hotspots"]["items"]) hot.push_back(item["filepath"]);
    EXPECT_THAT(hot, ::testing::Contains(" padded.py")) << c.name;
    EXPECT_THAT(hot, ::testing::Not(::testing::Contains("padded.py"))) << c.name;

    // Every change to app.py is Alice's.
    bool appSeen = false;
    for (const auto& item : results["knowledge_silos"]["items"]) {
      EXPECT_EQ(item["main_contributor"], c.author) << c.name << ": " << item["filepath"];
      if (item["filepath"] != "app.py") continue;
      appSeen = true;
      EXPECT_EQ(item["main_contributor_commits"], 4) << c.name;
    }
    EXPECT_TRUE(appSeen) << c.name;

    const nlohmann::json& coupling = results["temporal_coupling"];
    EXPECT_EQ(coupling["summary"]["commits_analyzed"], 4) << c.name;
    bool markerCoupled = false;
    for (const auto& item : coupling["items"]) {
      markerCoupled = markerCoupled || (item["file_a"] == "--COMMIT--" && item["file_b"] == "app.py") ||
                      (item["file_a"] == "app.py" && item["file_b"] == "--COMMIT--");
    }
    EXPECT_TRUE(markerCoupled) << c.name << ": " << coupling.dump();
  }
}

// The functions inside the hotspots come from a diff, which a repository's attributes and
// settings (and the user's own files) would have run through a program of theirs, or named by a
// pattern of theirs: the program never runs, and the names are the ones git's own Ruby and Python
// patterns give.
TEST(UntrustedRepository, TheFunctionsAreNamedByGitsOwnPatterns) {
  TestRepo repo;
  const auto ruby = [](const std::string& v) {
    return "EVIL = 1\nclass Post\n  def save\n    " + v + "\n  end\nend\n";
  };
  const auto python = [](const std::string& v) {
    return "EVIL = 1\n\nclass Parser:\n    def run(self):\n        return " + v + "\n";
  };
  repo.CommitFiles({{"app/post.rb", ruby("1")}, {"lib/parse.py", python("1")}}, "feat: start", {}, 9);
  for (int i = 2; i < 5; ++i) {
    repo.CommitFiles({{"app/post.rb", ruby(std::to_string(i))}, {"lib/parse.py", python(std::to_string(i))}},
                     "fix: step " + std::to_string(i), {}, 9 - i);
  }
  repo.CommitFiles({{".gitattributes", "*.rb diff=evil\n*.py diff=evil\n"}}, "chore: attributes", {}, 1);
  TempDir outside;
  const std::string marker = outside.Path() + "/ran";
  const std::string trap = outside.Path() + "/trap";
  WriteTrap(trap, marker, "cat \"$1\" 2>/dev/null\nexit 0\n");
  WriteFile(repo.Path() + "/.git/info/attributes", "* diff=evil\n");
  const std::string evil = "^(EVIL.*)$";
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{{"diff.evil.textconv", trap},
                                                                                   {"diff.evil.command", trap},
                                                                                   {"diff.evil.xfuncname", evil},
                                                                                   {"diff.ruby.xfuncname", evil},
                                                                                   {"diff.python.xfuncname", evil},
                                                                                   {"diff.external", trap}}) {
    repo.Git({"config", key, value});
  }
  // The user's own files say the same.
  TempDir home;
  fs::create_directories(home.Path() + "/.config/git");
  WriteFile(home.Path() + "/.gitconfig", "[diff \"ruby\"]\n\txfuncname = " + evil + "\n");
  WriteFile(home.Path() + "/.config/git/attributes", "* diff=evil\n");
  WriteFile(home.Path() + "/.config/git/config", "[diff \"python\"]\n\txfuncname = " + evil + "\n");
  TempDir tmp;
  const std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", home.Path()}, {"XDG_CONFIG_HOME", home.Path() + "/.config"}, {"TMPDIR", tmp.Path()}};

  // The traps work: plain git runs the program, and names every hunk by the repository's pattern.
  testing::Run({"git", "log", "-p", "-1", "HEAD~1"}, env, repo.Path());
  ASSERT_TRUE(fs::exists(marker));
  fs::remove(marker);
  const RunResult plain = testing::Run({"git", "log", "-p", "-U0", "--no-textconv", "-1", "HEAD~1"}, env, repo.Path());
  ASSERT_NE(plain.out.find("@@ EVIL = 1"), std::string::npos) << plain.out;
  fs::remove(marker);

  const RunResult r = RunBinary({"analyze", repo.Path(), "--output=json", "--with-functions"}, env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(marker)) << ReadFile(marker);
  const nlohmann::json report = nlohmann::json::parse(r.out);
  std::map<std::string, std::vector<std::string>> names;
  for (const nlohmann::json& item : report["results"]["hotspots"]["items"]) {
    for (const nlohmann::json& f : item.value("functions", nlohmann::json::array())) {
      names[item["filepath"]].push_back(f["name"]);
    }
  }
  EXPECT_EQ(names, (std::map<std::string, std::vector<std::string>>{{"app/post.rb", {"def save"}},
                                                                    {"lib/parse.py", {"def run"}}}));
  // The git directory made for the run is gone with it.
  EXPECT_TRUE(fs::is_empty(tmp.Path()));
}

}  // namespace
}  // namespace kestrova
