// The command line end to end: the built binary, its exit status and both streams exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/repo.h"

namespace kestrova {
namespace {

using testing::RunBinary;
using testing::RunResult;

// Adjacent literals join into one string with no final newline; the test that uses it adds the
// blank line before "Usage:". The three \x bytes are an em dash in UTF-8, and the space after \x94
// also ends that escape, since a hex escape takes in every hex digit that follows it.
const char kRootLong[] =
    "Kestrova analyzes a local git repository and produces either a free\n"
    "standalone HTML report (\"analyze\") or a full executive report published\n"
    "to the Kestrova hub (\"report\"). Your code never leaves your machine \xE2\x80\x94 the\n"
    "CLI only ever wraps git commands locally, and the hub only receives\n"
    "aggregated scores, never file paths or author names.";

// What the user sees for a failure: the parser's line, an optional hint, then the entry point's.
std::string FailureText(const std::string& message, const std::string& hint = "") {
  // The hint goes in as it stands, so it must bring its own newline. With message "unknown flag:
  // --colour" and no hint the result is two lines, "Error: unknown flag: --colour" and "error:
  // unknown flag: --colour". A message that itself ends in a newline leaves a blank line after
  // each copy.
  return "Error: " + message + "\n" + hint + "error: " + message + "\n";
}

TEST(CliE2E, NoArgumentsPrintsTheRootHelp) {
  const RunResult r = RunBinary({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with(std::string(kRootLong) + "\n\nUsage:\n  kestrova [command]\n\nAvailable Commands:\n"))
      << r.out;
  // Alphabetical, each with its short help.
  const auto at = [&](const std::string& s) { return r.out.find(s); };
  // The newline at the start of the needle ties the match to the start of a line. These lookups
  // are ASSERTs because npos is the largest size_t: a missing entry on the right of the EXPECT_LT
  // checks below would otherwise pass as "later".
  ASSERT_NE(at("\n  analyze     Run the Kestrova git analysis engine on a local repository\n"), std::string::npos)
      << r.out;
  ASSERT_NE(at("\n  report      Analyze a repository and publish an executive report to the hub\n"), std::string::npos)
      << r.out;
  ASSERT_NE(at("\n  completion "), std::string::npos);
  ASSERT_NE(at("\n  help "), std::string::npos);
  // Three neighbouring comparisons give the whole order analyze, completion, help, report.
  EXPECT_LT(at("\n  analyze "), at("\n  completion "));
  EXPECT_LT(at("\n  completion "), at("\n  help "));
  EXPECT_LT(at("\n  help "), at("\n  report "));
  EXPECT_NE(at("\nFlags:\n  -h, --help      help for kestrova\n  -v, --version   version for kestrova\n"),
            std::string::npos)
      << r.out;

  // The same text from the help flag and the help command.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
    // Comparing with the first run's output in full carries the checks made on r over to each of
    // the other spellings.
    const RunResult again = RunBinary(args);
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.out, r.out) << ::testing::PrintToString(args);
    EXPECT_EQ(again.err, "");
  }
}

// KESTROVA_VERSION has to be a string literal: the expected line is made by joining it to its
// neighbours at compile time. The comparison is exact, so any extra build information in the
// output would fail.
TEST(CliE2E, VersionFlag) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"-v"}}) {
    const RunResult r = RunBinary(args);
    EXPECT_EQ(r.exit_code, 0);
    // The number CMakeLists.txt's project() gives.
    EXPECT_EQ(r.out, "kestrova version " KESTROVA_VERSION "\n");
    EXPECT_EQ(r.err, "");
  }
}

// The text from "help analyze" is checked piece by piece, then "analyze --help" must print exactly
// the same, so the pieces need checking only once.
TEST(CliE2E, SubCommandHelp) {
  const RunResult r = RunBinary({"help", "analyze"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with("Analyze a local git repository and print the Kestrova tech-debt\n")) << r.out;
  EXPECT_NE(r.out.find("\n\nUsage:\n  kestrova analyze <path> [flags]\n\nFlags:\n"), std::string::npos) << r.out;
  // Each entry is a whole help line with its newline, so column alignment and the printed default
  // are checked too. Long lines are split into adjacent literals, and the commas alone separate
  // entries: dropping one would merge two lines into a text the help does not contain.
  for (const std::string line :
       {"      --cost-per-dev-day-cents int   Cost per developer day in cents: only recorded, as "
        "cost_per_dev_day_cents "
        "in the json output's options; no other output shows it, and report does not send it (default 50000)\n",
        "  -h, --help                         help for analyze\n",
        "      --max-results int              Maximum items returned per analyzer (default 50)\n",
        "      --output string                Output format: summary, json, html, table, sarif, codequality or "
        "markdown "
        "(default \"summary\")\n",
        "      --period int                   Analysis window in months (3, 6, 12) (default 12)\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nnot in\n" << r.out;
  }
  EXPECT_EQ(r.out.find("--version"), std::string::npos);  // the root's flags are not inherited
  // No path is given here, though analyze otherwise fails with "accepts 1 arg(s), received 0": the
  // help flag has to win over the argument count.
  const RunResult flag = RunBinary({"analyze", "--help"});
  EXPECT_EQ(flag.exit_code, 0);
  EXPECT_EQ(flag.out, r.out);
  EXPECT_EQ(flag.err, "");
}

TEST(CliE2E, ParserErrorsGoToStandardErrorTwiceWithoutUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string hint;
  };
  // In these cases a hint comes only with an unknown command, not with a bad flag or argument
  // count. "anlyze" is close enough to a real command to get a suggestion, "frobnicate" is not.
  // The two integer failures differ: "abc" is no number, while 99999999999999999999 is one but
  // exceeds the 64-bit maximum of about 9.2e18.
  const std::vector<Case> cases = {
      {{"analyze"}, "accepts 1 arg(s), received 0", ""},
      {{"analyze", "a", "b"}, "accepts 1 arg(s), received 2", ""},
      {{"report"}, "accepts 1 arg(s), received 0", ""},
      {{"anlyze", "."},
       "unknown command \"anlyze\" for \"kestrova\"\n\nDid you mean this?\n\tanalyze\n",
       "Run 'kestrova --help' for usage.\n"},
      {{"frobnicate"}, "unknown command \"frobnicate\" for \"kestrova\"", "Run 'kestrova --help' for usage.\n"},
      {{"analyze", ".", "--colour"}, "unknown flag: --colour", ""},
      {{"--colour"}, "unknown flag: --colour", ""},
      {{"analyze", ".", "--period=abc"},
       "invalid argument \"abc\" for \"--period\" flag: strconv.ParseInt: parsing \"abc\": invalid syntax",
       ""},
      {{"analyze", ".", "--max-results", "99999999999999999999"},
       "invalid argument \"99999999999999999999\" for \"--max-results\" flag: strconv.ParseInt: parsing "
       "\"99999999999999999999\": value out of range",
       ""},
      {{"analyze", ".", "--period"}, "flag needs an argument: --period", ""},
  };
  for (const auto& c : cases) {
    const RunResult r = RunBinary(c.args);
    EXPECT_EQ(r.exit_code, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(c.args);
    // Equality over the whole stream is what shows that no usage text is printed along with the
    // error.
    EXPECT_EQ(r.err, FailureText(c.message, c.hint)) << ::testing::PrintToString(c.args);
  }
}

// A base-prefixed period gets past the parser: the run then stops at the repository check,
// which names the path, and not at the flag.
TEST(CliE2E, BasePrefixedIntegersAreAccepted) {
  testing::TempDir dir;
  // In turn 16, 3, 15 (a leading 0 means octal) and -3. None but 0b11 is a period the help names,
  // so the parser checks the form of the number and not its range.
  for (const std::string period : {"--period=0x10", "--period=0b11", "--period=017", "--period=-3"}) {
    const RunResult r = RunBinary({"analyze", period, dir.Path()});
    EXPECT_EQ(r.exit_code, 1) << period;
    EXPECT_EQ(r.err, FailureText(dir.Path() + " is not a git repository")) << period;
  }
}

class Completion : public ::testing::Test {
 protected:
  // The words typed so far (the last one is being completed) -> what bash would offer.
  std::string Offer(const std::string& script_path, const std::string& words) {
    // The words are spliced in as shell text, so the caller does the quoting: "kestrova ''"
    // becomes two words, the second empty, and COMP_CWORD is 1. COMPREPLY is printed joined by
    // spaces, so no offers at all give just a newline. The script path stands in single quotes and
    // must not contain one.
    const std::string program = "source '" + script_path + "'; COMP_WORDS=(" + words +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kestrova; echo \"${COMPREPLY[*]}\"";
    const RunResult r = testing::Run({"bash", "--norc", "--noprofile", "-c", program});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The exit status is that of the closing echo, so a script that fails to load or lacks
    // _kestrova shows up here and not in the status.
    EXPECT_EQ(r.err, "");
    return r.out;
  }
};

TEST_F(Completion, BashScriptIsValidAndCompletesTheTree) {
  const RunResult r = RunBinary({"completion", "bash"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  testing::TempDir dir;
  const std::string path = dir.Path() + "/kestrova.bash";
  testing::WriteFile(path, r.out);
  // With -n bash parses the script without running it, which also covers branches the completions
  // below do not reach.
  const RunResult check = testing::Run({"bash", "-n", path});
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_EQ(check.err, "");

  EXPECT_EQ(Offer(path, "kestrova ''"), "analyze cache completion config help report review\n");
  EXPECT_EQ(Offer(path, "kestrova cache ''"), "clear\n");
  EXPECT_EQ(Offer(path, "kestrova config ''"), "init show\n");
  EXPECT_EQ(Offer(path, "kestrova config init --"), "--force --help --profile\n");
  // After a flag that takes a value, the empty word is completed with that flag's values and not
  // with more flags.
  EXPECT_EQ(Offer(path, "kestrova config init . --profile ''"), "standard calibrated\n");
  EXPECT_EQ(Offer(path, "kestrova analyze . --no-"), "--no-cache --no-config\n");
  EXPECT_EQ(Offer(path, "kestrova an"), "analyze\n");
  EXPECT_EQ(Offer(path, "kestrova analyze --pe"), "--period\n");
  // The 3 belongs to --period and must not be taken for the command; analyze is still found after
  // it. The typed "--output-" rules out --output itself.
  EXPECT_EQ(Offer(path, "kestrova --period 3 analyze . --output-"), "--output-file\n");
  EXPECT_EQ(
      Offer(path, "kestrova report --"),
      "--alias --as-of --config --dry-run --exclude --exclude-vendored --ext --help --include --mailmap --no-cache "
      "--no-config --path --period --profile\n");
  EXPECT_EQ(Offer(path, "kestrova completion ''"), "bash fish zsh\n");
  EXPECT_EQ(Offer(path, "kestrova help re"), "report review\n");
  EXPECT_EQ(Offer(path, "kestrova review . --ba"), "--base\n");
  EXPECT_EQ(Offer(path, "kestrova -"), "--help -h --version -v\n");
  // Flags with a fixed set of values complete them; the others leave the word to the shell.
  EXPECT_EQ(Offer(path, "kestrova analyze . --output ''"), "summary json html table sarif codequality markdown\n");
  // Bash breaks words at "=", so "--output=t" reaches the function as three words. The completion
  // must look back past the "=" to find the flag, then filter its values by "t".
  EXPECT_EQ(Offer(path, "kestrova analyze . --output = t"), "table\n");
  EXPECT_EQ(Offer(path, "kestrova analyze . --fail-on ''"), "critical warning\n");
  EXPECT_EQ(Offer(path, "kestrova analyze . --profile ''"), "standard calibrated\n");
  // The newline is echo's own: the reply is empty, which is how the word is left to the shell.
  EXPECT_EQ(Offer(path, "kestrova analyze . --output-file ''"), "\n");
}

TEST(CliE2E, ZshAndFishScriptsNameTheCommandsAndFlags) {
  for (const std::string shell : {"zsh", "fish"}) {
    const RunResult r = RunBinary({"completion", shell});
    EXPECT_EQ(r.exit_code, 0) << shell;
    EXPECT_EQ(r.err, "") << shell;
    // Flags are looked up without their dashes, so the check does not depend on how each shell's
    // script writes an option.
    for (const std::string word : {"analyze", "report", "max-results", "cost-per-dev-day-cents", "alias"}) {
      EXPECT_NE(r.out.find(word), std::string::npos) << shell << " script lacks " << word;
    }
  }
}

TEST(CliE2E, InstallPutsTheProgramAndEachShellsCompletionWhereItLooks) {
  testing::TempDir prefix;
  // The folder holding the binary is taken as the build tree, so the binary must sit at its top
  // level, and the completion scripts must already be built for the install to find them.
  const std::string buildDir = std::filesystem::path(KESTROVA_BINARY).parent_path().string();
  const auto r = testing::Run({"cmake", "--install", buildDir, "--prefix", prefix.Path()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string p = prefix.Path();
  EXPECT_TRUE(std::filesystem::exists(p + "/bin/kestrova"));
  // Each installed file is paired with its shell's parse-only command; the file is appended as the
  // last argument below. All three shells must be present on the machine for the test to pass.
  const std::vector<std::pair<std::string, std::vector<std::string>>> scripts = {
      {p + "/share/bash-completion/completions/kestrova", {"bash", "-n"}},
      {p + "/share/zsh/site-functions/_kestrova", {"zsh", "-n"}},
      {p + "/share/fish/vendor_completions.d/kestrova.fish", {"fish", "--no-execute"}},
  };
  for (const auto& [file, check] : scripts) {
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_NE(testing::ReadFile(file).find("analyze"), std::string::npos) << file;
    auto argv = check;
    argv.push_back(file);
    const auto parsed = testing::Run(argv);
    EXPECT_EQ(parsed.exit_code, 0) << file << ": " << parsed.err;
  }
}

}  // namespace
}  // namespace kestrova
