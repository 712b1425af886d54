// The policy file through the program: config init and show, --config and --no-config, and the
// policy in force named in every output (and in none when it is the default).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/repo.h"

namespace kestrova::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

// A repository with something to analyse: two authors over a few files.
void Fill(TestRepo& repo) {
  const Author bob{"Bob", "bob@example.com"};
  // The authors take turns, two commits each, and every commit changes both files.
  for (int i = 0; i < 4; ++i) {
    repo.CommitFiles({{"a.py", "a" + std::to_string(i)}, {"b.go", "b" + std::to_string(i)}},
                     "feat: step " + std::to_string(i), i % 2 == 0 ? Author{} : bob, 40 - i);
  }
}

// The line of `config show` that sets key, as "key = value  # source".
std::string ShownLine(const std::string& shown, const std::string& key) {
  // The leading newline ties the key to the start of a line, so "commits" does not match inside
  // "min_commits". If several tables hold the key, the first one is returned.
  const size_t at = shown.find("\n" + key + " = ");
  if (at == std::string::npos) return "";
  // The match starts at the newline before the key, hence the + 1 and the - 1: in "\nx = 1\n" the
  // newlines are at 0 and 6, which gives 5 characters, "x = 1".
  return shown.substr(at + 1, shown.find('\n', at + 1) - at - 1);
}

TEST(PolicyCli, ShowTellsWhereEachValueCameFromBuiltinThenFileThenFlag) {
  TestRepo repo;
  Fill(repo);
  // The repository's path is the same in each call, so a policy file written between two calls
  // takes effect in the next one.
  auto show = [&](const std::vector<std::string>& flags) {
    std::vector<std::string> args = {"config", "show", repo.Path()};
    args.insert(args.end(), flags.begin(), flags.end());
    const RunResult r = RunBinary(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  };
  std::string shown = show({});
  EXPECT_EQ(ShownLine(shown, "min_commits"), "min_commits = 3  # built-in standard");
  EXPECT_EQ(ShownLine(shown, "profile"), "profile = \"standard\"  # built-in standard");
  EXPECT_THAT(shown, HasSubstr(": no policy file, sha256:"));

  WriteFile(repo.Path() + "/.kestrova.toml",
            "profile = \"calibrated\"\n\n[scope]\nextensions = [\"go\"]\n[knowledge_silos]\nmin_commits = 7\n");
  shown = show({});
  EXPECT_EQ(ShownLine(shown, "profile"), "profile = \"calibrated\"  # .kestrova.toml:1");
  EXPECT_EQ(ShownLine(shown, "extensions"), "extensions = [\"go\"]  # .kestrova.toml:4");
  EXPECT_EQ(ShownLine(shown, "min_commits"), "min_commits = 7  # .kestrova.toml:6");
  // The file does not set this key, so the value comes from the profile that the file chooses.
  EXPECT_EQ(ShownLine(shown, "concentration"), "concentration = 0.7  # calibrated profile");
  EXPECT_THAT(shown, HasSubstr(": .kestrova.toml, sha256:"));

  // A flag replaces only its own key. The --profile flag changes the profile, but min_commits was
  // set by the file itself and stays 7.
  shown = show({"--ext", "rb", "--profile", "standard", "--exclude", "gen/"});
  EXPECT_EQ(ShownLine(shown, "profile"), "profile = \"standard\"  # --profile");
  EXPECT_EQ(ShownLine(shown, "extensions"), "extensions = [\"rb\"]  # --ext");
  EXPECT_EQ(ShownLine(shown, "exclude"), "exclude = ['gen/']  # --exclude");
  EXPECT_EQ(ShownLine(shown, "min_commits"), "min_commits = 7  # .kestrova.toml:6");
  EXPECT_EQ(ShownLine(shown, "tracked_only"), "tracked_only = false  # built-in standard");

  // --config wins over the repository's file; --no-config reads none.
  TempDir elsewhere;
  const std::string given = elsewhere.Path() + "/strict.toml";
  WriteFile(given, "[knowledge_silos]\nmin_commits = 12\n");
  shown = show({"--config", given});
  EXPECT_EQ(ShownLine(shown, "min_commits"), "min_commits = 12  # " + given + ":2");
  // The two files are not merged: the repository's file still says calibrated, and nothing of that
  // shows here.
  EXPECT_EQ(ShownLine(shown, "profile"), "profile = \"standard\"  # built-in standard");
  shown = show({"--no-config"});
  EXPECT_EQ(ShownLine(shown, "min_commits"), "min_commits = 3  # built-in standard");

  // What show prints is a policy file: pasted into one, it is the same policy.
  shown = show({"--ext", "rb"});
  WriteFile(given, shown);
  const std::string again = show({"--config", given});
  // The first lines hold the file's name and the hash. Replacing the name, the 14 characters of
  // ".kestrova.toml", leaves the hash as the part that must agree.
  EXPECT_EQ(again.substr(0, again.find('\n')),
            shown.substr(0, shown.find('\n')).replace(shown.find(".kestrova.toml"), 14, given));
}

TEST(PolicyCli, EveryOutputNamesThePolicyInForceAndOnlyThen) {
  TestRepo repo;
  Fill(repo);
  auto analyze = [&](const std::vector<std::string>& flags) {
    std::vector<std::string> args = {"analyze", repo.Path(), "-q"};
    args.insert(args.end(), flags.begin(), flags.end());
    const RunResult r = RunBinary(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  };
  // The default: nothing said of a policy anywhere.
  EXPECT_FALSE(Json::parse(analyze({"--output", "json"}))["options"].contains("policy"));
  // A run without a "properties" object is fine as well, so an empty object stands in for a
  // missing one.
  EXPECT_FALSE(
      Json::parse(analyze({"--output", "sarif"}))["runs"][0].value("properties", Json::object()).contains("policy"));
  EXPECT_THAT(analyze({}), Not(HasSubstr("Policy")));
  EXPECT_THAT(analyze({"--output", "table"}), Not(HasSubstr("Policy")));
  EXPECT_THAT(analyze({"--output", "html"}), Not(HasSubstr("Policy")));

  // Written only now, because the checks above need a repository without a policy file.
  WriteFile(repo.Path() + "/.kestrova.toml", "[hotspots]\nwarning_changes = 2\n");
  const Json options = Json::parse(analyze({"--output", "json"}))["options"];
  ASSERT_TRUE(options.contains("policy")) << options.dump();
  const Json policy = options["policy"];
  EXPECT_EQ(policy["profile"], "standard");
  EXPECT_EQ(policy["file"], ".kestrova.toml");
  const std::string hash = policy["hash"];
  // The hash is that of the policy show prints.
  const RunResult show = RunBinary({"config", "show", repo.Path()});
  EXPECT_THAT(show.out, HasSubstr(".kestrova.toml, " + hash + "\n"));
  // The whole object is compared, so both formats must carry the same profile, file and hash.
  EXPECT_EQ(Json::parse(analyze({"--output", "sarif"}))["runs"][0]["properties"]["policy"], policy);
  // The text outputs shorten the hash to 19 characters: the 7 of "sha256:" and 12 digits.
  const std::string line = "Policy: standard profile, .kestrova.toml (" + hash.substr(0, 19) + ")\n";
  EXPECT_THAT(analyze({}), HasSubstr(line));
  EXPECT_THAT(analyze({"--output", "table"}), HasSubstr(line));
  EXPECT_THAT(analyze({"--output", "html"}), HasSubstr("standard profile, .kestrova.toml (" + hash.substr(0, 19)));

  // A profile alone is named too, without a file; --no-config leaves the file out.
  const Json calibrated = Json::parse(analyze({"--output", "json", "--no-config", "--profile", "calibrated"}));
  EXPECT_EQ(calibrated["options"]["policy"]["profile"], "calibrated");
  EXPECT_FALSE(calibrated["options"]["policy"].contains("file"));
  // The hash follows the rules in force, so another profile must give another hash.
  EXPECT_NE(calibrated["options"]["policy"]["hash"], hash);
  // With the file left out and no profile named, the run is back at the default and names no
  // policy.
  EXPECT_FALSE(Json::parse(analyze({"--output", "json", "--no-config"}))["options"].contains("policy"));
}

TEST(PolicyCli, ABaselineMadeUnderAnotherPolicyIsNoted) {
  TestRepo repo;
  Fill(repo);
  TempDir dir;
  auto report = [&](const std::vector<std::string>& flags) {
    std::vector<std::string> args = {"analyze", repo.Path(), "-q", "--output", "json"};
    args.insert(args.end(), flags.begin(), flags.end());
    const RunResult r = RunBinary(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return Json::parse(r.out);
  };
  const std::string plain = dir.Path() + "/plain.json", calibrated = dir.Path() + "/calibrated.json";
  // Both baselines are made while the repository has no policy file; the one written further down
  // would change the rules of the plain one.
  WriteFile(plain, report({}).dump());
  WriteFile(calibrated, report({"--profile", "calibrated"}).dump());
  // The notes are searched as serialized text, so a note is found at whatever place it has in the
  // list.
  auto notes = [](const Json& j) { return j["baseline"]["notes"].dump(); };
  const std::string note = "The baseline was made under another policy (";
  // Neither the plain pair nor the calibrated pair differs in its rules, so both must stay without
  // the note.
  EXPECT_THAT(notes(report({"--baseline", plain})), Not(HasSubstr(note)));
  EXPECT_THAT(notes(report({"--baseline", calibrated, "--profile", "calibrated"})), Not(HasSubstr(note)));
  const std::string against = notes(report({"--baseline", plain, "--profile", "calibrated"}));
  EXPECT_THAT(against, HasSubstr(note + "the standard rules, no policy file; this run: calibrated profile (sha256:"));
  EXPECT_THAT(against, HasSubstr("): some changes may come from the rules."));
  // The same rules as the baseline's under another hash: a policy file whose rules differ.
  WriteFile(repo.Path() + "/.kestrova.toml", "profile = \"calibrated\"\n[hotspots]\nwarning_changes = 2\n");
  // Both sides call themselves calibrated here, so the profile's name alone would not show the
  // difference: warning_changes is set by the file and only the hash tells.
  EXPECT_THAT(notes(report({"--baseline", calibrated})), HasSubstr(note + "calibrated profile (sha256:"));
  const RunResult summary = RunBinary({"analyze", repo.Path(), "-q", "--baseline", calibrated});
  EXPECT_THAT(summary.out, HasSubstr("  " + note + "calibrated profile (sha256:"));
}

TEST(PolicyCli, ABadPolicyStopsTheRunBeforeAnyOutputIsTouched) {
  TestRepo repo;
  Fill(repo);
  TempDir dir;
  WriteFile(repo.Path() + "/.kestrova.toml", "[knowledge_silos]\n\nmin_commits   =   -3\n");
  const std::string out = dir.Path() + "/report.json";
  for (const std::string command : {"analyze", "report"}) {
    std::vector<std::string> args = {command, repo.Path(), "--output-file", out};
    // The report command gets its own arguments with --dry-run, so only analyze is given the
    // output file checked after the loop.
    if (command == "report") args = {command, repo.Path(), "--dry-run"};
    const RunResult r = RunBinary(args, {{"KESTROVA_CONFIG", dir.Path() + "/hub.json"}});
    EXPECT_EQ(r.exit_code, 1) << command;
    EXPECT_THAT(r.err, HasSubstr("error: .kestrova.toml:3:19: knowledge_silos.min_commits: expected a whole number "
                                 "of 1 or more, got -3\n"))
        << command;
    EXPECT_EQ(r.out, "") << command;
  }
  // Not even an empty file may be left behind: the policy has to be read before the output is
  // opened.
  EXPECT_NE(::access(out.c_str(), F_OK), 0);
  // --no-config runs as if there were none; --config with it is a contradiction.
  EXPECT_EQ(RunBinary({"analyze", repo.Path(), "-q", "--no-config"}).exit_code, 0);
  // The file given to --config does not exist, as checked above, yet the message is about the two
  // flags and not about the missing file.
  const RunResult both = RunBinary({"analyze", repo.Path(), "--no-config", "--config", out});
  EXPECT_EQ(both.exit_code, 1);
  EXPECT_THAT(both.err, HasSubstr("error: --config and --no-config cannot be given together\n"));
}

TEST(PolicyCli, InitWritesEveryKeyAndReplacesOnlyARegularFileWhenForced) {
  TestRepo repo;
  Fill(repo);
  const std::string file = repo.Path() + "/.kestrova.toml";
  RunResult r = RunBinary({"config", "init", repo.Path(), "--profile", "calibrated"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Wrote " + file + " (the calibrated profile)\n");
  const std::string written = ReadFile(file);
  EXPECT_THAT(written, HasSubstr("\nmin_commits = 5\n"));
  // Read back, the file is the calibrated profile itself: show's hash is the profile's.
  const std::string fromFile = RunBinary({"config", "show", repo.Path()}).out;
  const std::string fromProfile =
      RunBinary({"config", "show", repo.Path(), "--no-config", "--profile", "calibrated"}).out;
  // The length 71 covers the 7 characters of "sha256:" and the 64 hex digits of the digest.
  EXPECT_EQ(fromFile.substr(fromFile.find("sha256:"), 71), fromProfile.substr(fromProfile.find("sha256:"), 71));

  r = RunBinary({"config", "init", repo.Path()});
  EXPECT_EQ(r.exit_code, 1);
  // The message is expected twice, once with a capital and once without, and as the whole of
  // standard error.
  EXPECT_EQ(r.err,
            "Error: " + file + " exists: --force replaces it\nerror: " + file + " exists: --force replaces it\n");
  // The refusal must leave the file's content exactly as it was.
  EXPECT_EQ(ReadFile(file), written);
  r = RunBinary({"config", "init", repo.Path(), "--force"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Without --profile the standard one is written, so the forced run also shows that the
  // calibrated value 5 is gone.
  EXPECT_THAT(ReadFile(file), HasSubstr("\nmin_commits = 3\n"));

  TempDir elsewhere;
  const std::string target = elsewhere.Path() + "/kept";
  WriteFile(target, "kept");
  // The file has to go first, since symlink fails when the path already exists.
  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
  r = RunBinary({"config", "init", repo.Path(), "--force"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr(file + " exists and is not a regular file: it is left as it is\n"));
  // Reading the target itself shows that --force did not write through the link.
  EXPECT_EQ(ReadFile(target), "kept");
  // A run refuses the link too, and says how to name a file outside.
  r = RunBinary({"analyze", repo.Path(), "-q"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("is a symbolic link: the policy file is read only as a regular file at the top of the "
                               "repository (--config names another file)"));
}

}  // namespace
}  // namespace kestrova::testing
