// The policy file: its keys read over a profile, every fault named by file, line and column, and
// what `config init` writes read back to the very same policy.
#include "policy/policy_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "policy/keys.h"
#include "support/repo.h"
#include "support/validate.h"

namespace kestrova::policy {
namespace {

using testing::TempDir;

Loaded parsed(const std::string& text, std::string_view profile = "") {
  auto l = Parse(text, ".kestrova.toml", profile);
  EXPECT_TRUE(l.has_value()) << (l ? "" : l.error().Message());
  return l ? *l : Loaded{};
}

TEST(PolicyFile, KeysOverrideTheirProfileAndTheFlagsProfileWinsOverTheFiles) {
  const Loaded l = parsed(
      "profile = \"calibrated\"\n"
      "[knowledge_silos]\n"
      "min_commits = 9\n"
      "[velocity]\n"
      "fix_keywords = [\"oops\"]\n"
      "[ai_governance]\n"
      "bots = [{ tool = \"Robot\", pattern = '^robot$' }]\n"
      "governed = 0\n");
  Policy want = Builtin(kCalibrated);
  want.Silos.MinCommits = 9;
  want.Velocity.FixKeywords = {"oops"};
  want.AI.Bots = {{"Robot", "^robot$"}};
  want.AI.Governed = 0;
  EXPECT_EQ(l.Rules, want);
  EXPECT_EQ(l.Sources.at("knowledge_silos.min_commits"), ".kestrova.toml:3");
  EXPECT_EQ(l.Sources.at("ai_governance.bots"), ".kestrova.toml:7");
  EXPECT_EQ(l.Sources.at("knowledge_silos.concentration"), "calibrated profile");
  EXPECT_EQ(l.Sources.at("profile"), ".kestrova.toml:1");
  EXPECT_TRUE(l.Named());

  // --profile gives the base values; the file's keys still override them.
  const Loaded flagged = parsed("profile = \"calibrated\"\n[knowledge_silos]\nmin_commits = 9\n", kStandard);
  Policy standard = Builtin(kStandard);
  standard.Silos.MinCommits = 9;
  EXPECT_EQ(flagged.Rules, standard);
  EXPECT_EQ(flagged.Sources.at("profile"), "--profile");
  EXPECT_EQ(flagged.Sources.at("scope.extensions"), "built-in standard");
}

TEST(PolicyFile, EveryFaultIsNamedByLineAndColumn) {
  const struct {
    std::string text, message;
  } cases[] = {
      {"[knowledge_silos]\nmin_commits = -3\n",
       ".kestrova.toml:2:15: knowledge_silos.min_commits: expected a whole number of 1 or more, got -3"},
      {"[mechanical]\nmax_files = -1\n",
       ".kestrova.toml:2:13: mechanical.max_files: expected a whole number of 0 or more, got -1"},
      {"[hotspots]\nwarning_changes = 2.5\n",
       ".kestrova.toml:2:19: hotspots.warning_changes: expected a whole number of 1 or more, got 2.5"},
      {"[dead_code]\nwarning_share = 1.5\n",
       ".kestrova.toml:2:17: dead_code.warning_share: expected a number from 0 to 1, got 1.5"},
      {"[dead_code]\noldest_first = \"yes\"\n",
       ".kestrova.toml:2:16: dead_code.oldest_first: expected true or false, got \"yes\""},
      {"[dead_code]\nolder_first = true\n",
       ".kestrova.toml:2:1: dead_code.older_first: unknown key (did you mean oldest_first?)"},
      {"profile = \"standard\"\n[hotspot]\nwarning_changes = 3\n",
       ".kestrova.toml:2:2: unknown table [hotspot] (did you mean [hotspots]?)"},
      {"[velocity]\nsmells = [\"x\"]\n", ".kestrova.toml:2:1: velocity.smells: unknown key"},
      {"[coupling]\nratio = 0.5\n", ".kestrova.toml:1:2: unknown table [coupling] (did you mean [temporal_coupling]?)"},
      {"profile = \"strict\"\n", ".kestrova.toml:1:11: profile: expected standard or calibrated, got \"strict\""},
      {"threshold = 3\n", ".kestrova.toml:1:1: unknown key \"threshold\""},
      {"scope = 3\n", ".kestrova.toml:1:9: scope: expected a table, got 3"},
      {"[mechanical]\nsubjects = ['ok', '(unclosed']\n",
       ".kestrova.toml:2:19: mechanical.subjects: not an RE2 pattern: missing ): (unclosed"},
      {"[ai_governance]\npull_request_merge = 7\n",
       ".kestrova.toml:2:22: ai_governance.pull_request_merge: expected an RE2 pattern in a string, got 7"},
      {"[ai_governance]\nbots = [{ tool = \"\", pattern = 'x' }]\n",
       ".kestrova.toml:2:9: ai_governance.bots: a tool needs a name: tool = \"...\""},
      {"[ai_governance]\nbots = [{ tool = \"X\" }]\n",
       ".kestrova.toml:2:9: ai_governance.bots: the tool \"X\" has no pattern"},
      {"[ai_governance]\nbots = [{ tool = \"X\", pattern = 'x', weight = 2 }]\n",
       ".kestrova.toml:2:38: ai_governance.bots: unknown key \"weight\" (a tool has a tool and a pattern)"},
      {"[ai_governance]\nmessages = [{ tool = \"X\", pattern = 'a{2000}{2000}' }]\n",
       ".kestrova.toml:2:37: ai_governance.messages: not an RE2 pattern: invalid repetition size: {2000}"},
      {"[scope]\nextensions = [\"go\", \"src/*\"]\n",
       ".kestrova.toml:2:21: scope.extensions: \"src/*\" is not a file extension"},
      {"[scope]\nextensions = [\".go\", \"..z\"]\n",
       ".kestrova.toml:2:22: scope.extensions: \"..z\" is not a file extension"},
      {"[scope]\nextensions = [\"*\", \"go\"]\n",
       ".kestrova.toml:2:14: scope.extensions: \"*\" reads every file: it stands alone"},
      {"[scope]\nextensions = []\n",
       ".kestrova.toml:2:14: scope.extensions: no extension given (use [\"*\"] for every file)"},
      {"[scope]\nexclude = [\"\"]\n", ".kestrova.toml:2:12: scope.exclude: empty pattern \"\""},
      {"[velocity]\nfix_keywords = [\"fix\", \" \"]\n", ".kestrova.toml:2:24: velocity.fix_keywords: an empty word"},
      {"[velocity]\nhealthy = 0.7\nhealthy = 0.8\n",
       ".kestrova.toml:3:11: Error while parsing key-value pair: cannot redefine existing floating-point 'healthy'"},
      {"[velocity\n", ".kestrova.toml:1:10: Error while parsing table header: expected ']', saw '\\n'"},
      // Of two faults, the first in the file is told.
      {"[temporal_coupling]\nratio = 2\n[dead_code]\nwarning_share = -1\n",
       ".kestrova.toml:2:9: temporal_coupling.ratio: expected a number from 0 to 1, got 2"},
  };
  for (const auto& c : cases) {
    auto l = Parse(c.text, ".kestrova.toml", "");
    ASSERT_FALSE(l.has_value()) << c.text;
    EXPECT_EQ(l.error().Message(), c.message) << c.text;
  }
}

TEST(PolicyFile, WhatInitWritesReadsBackToTheSameProfile) {
  for (std::string_view profile : Profiles()) {
    const Policy p = Builtin(profile);
    const std::string written = ToTOML(p, {.Comments = true});
    const Loaded back = parsed(written);
    EXPECT_EQ(back.Rules, p) << profile;
    // Every key is written, each with its comment, so that the file can be read without the README.
    for (const Key& k : Keys()) {
      EXPECT_NE(written.find("# " + std::string(k.Comment).substr(0, 20)), std::string::npos) << k.Path();
      EXPECT_NE(back.Sources.at(k.Path()).find(".kestrova.toml:"), std::string::npos) << k.Path();
    }
    EXPECT_EQ(*Hash(back.Rules), *Hash(p));
  }
  // Texts TOML must escape survive too.
  Policy odd = Builtin(kStandard);
  odd.AI.Bots = {{"It's \"odd\"", "it's\\d\t"}};
  odd.Velocity.FixKeywords = {"a\\b", "c\"d"};
  EXPECT_EQ(parsed(ToTOML(odd)).Rules, odd);
}

TEST(PolicyFile, EveryKeyReachesItsOwnField) {
  // Set through its key alone, each field changes the policy, and nothing else reads it back.
  const Policy base = Builtin(kStandard);
  std::vector<Policy> changed;
  for (const Key& k : Keys()) {
    Policy p = base;
    std::visit(
        [&](auto ref) {
          auto& v = ref(p);
          using T = std::remove_cvref_t<decltype(v)>;
          if constexpr (std::is_same_v<T, bool>) {
            v = !v;
          } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double>) {
            v = v + 1;
          } else if constexpr (std::is_same_v<T, std::string>) {
            v += "x";
          } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            v.push_back("x");
          } else {
            v.push_back({"x", "x"});
          }
        },
        k.Field);
    EXPECT_NE(p, base) << k.Path();
    for (const Policy& other : changed) EXPECT_NE(p, other) << k.Path() << " reaches a field another key reaches";
    changed.push_back(p);
  }
  EXPECT_NE(*Hash(base), *Hash(Builtin(kCalibrated)));
}

TEST(PolicyFile, TheKeysCoverEveryFieldTheProfilesSet) {
  // The standard profile given every key's calibrated value is the calibrated profile: a field
  // the profiles set apart but no key reaches fails here, before a file could miss it.
  const Policy calibrated = Builtin(kCalibrated);
  Policy p = Builtin(kStandard);
  p.Profile = calibrated.Profile;
  for (const Key& k : Keys()) {
    std::visit([&](auto ref) { ref(p) = ref(const_cast<Policy&>(calibrated)); }, k.Field);
  }
  EXPECT_TRUE(p == calibrated);
}

TEST(PolicyFile, TheRepositorysFileIsReadOnlyAsARegularFileAtItsTop) {
  TempDir repo, elsewhere;
  const FileChoice atTop{FileChoice::Where::Repository, repo.Path()};
  const std::string file = repo.Path() + "/.kestrova.toml";

  auto none = Load("", atTop);
  ASSERT_TRUE(none.has_value()) << none.error().Message();
  EXPECT_EQ(none->Rules, Builtin(kStandard));
  EXPECT_FALSE(none->Named());

  testing::WriteFile(elsewhere.Path() + "/policy.toml", "[hotspots]\nwarning_changes = 4\n");
  ASSERT_EQ(::symlink((elsewhere.Path() + "/policy.toml").c_str(), file.c_str()), 0);
  auto linked = Load("", atTop);
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().Message(), "policy file " + file +
                                          " is a symbolic link: the policy file is read only as a regular file "
                                          "at the top of the repository (--config names another file)");
  // The user may name any file, a link included.
  auto given = Load("", {FileChoice::Where::Given, file});
  ASSERT_TRUE(given.has_value()) << given.error().Message();
  EXPECT_EQ(given->Rules.Hotspots.WarningChanges, 4);
  EXPECT_EQ(given->File, file);

  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  for (const FileChoice& choice : {atTop, FileChoice{FileChoice::Where::Given, file}}) {
    auto fifo = Load("", choice);  // opened without waiting for a writer
    ASSERT_FALSE(fifo.has_value());
    EXPECT_EQ(fifo.error().Message(),
              "policy file " + file + " is not a regular file (a FIFO): it is read only as a regular file");
  }
  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
  auto folder = Load("", atTop);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().Message(),
            "policy file " + file + " is not a regular file (a folder): it is read only as a regular file");
  ASSERT_EQ(::rmdir(file.c_str()), 0);

  testing::WriteFile(file, std::string(kMaxFileBytes + 1, '#'));
  auto large = Load("", atTop);
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error().Message(), "policy file " + file + " is larger than 1 MiB");

  auto missing = Load("", {FileChoice::Where::Given, elsewhere.Path() + "/absent.toml"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(),
            "policy file: open " + elsewhere.Path() + "/absent.toml: no such file or directory");
  // --no-config reads nothing, whatever is there.
  auto off = Load(kCalibrated, {FileChoice::Where::None, ""});
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(off->Rules, Builtin(kCalibrated));
  EXPECT_TRUE(off->Named());
}

TEST(PolicyFile, TheReadmeListsEveryKeyWithBothProfilesValues) {
  std::ifstream in(testing::SourcePath("README.md"), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(KeysMarkdown()), std::string::npos)
      << "the README's table of policy keys is out of date; it reads:\n"
      << KeysMarkdown();
}

}  // namespace
}  // namespace kestrova::policy
