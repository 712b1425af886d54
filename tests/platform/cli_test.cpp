/*
 * Checks what the command-line layer returns, prints and hands to an action for a given list of
 * words. App builds a command tree whose output and error streams are string buffers, and its Exec
 * passes the words to Execute. When parsing succeeds, the run action copies its arguments, flag
 * values and context state into Seen, so a test can compare the returned Status, the two buffers
 * and Seen. Exec resets neither the buffers nor Seen, which is why the tables that go through it
 * build a new App for each case.
 */
#include "platform/cli.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kestrova::platform::cli {
namespace {

// ---- a small command tree run in process ----

struct Seen {
  // Stays false when Execute stops before the action, which is how the error and help tests tell
  // that nothing ran.
  bool ran = false;
  std::vector<std::string> args;
  // Starts at 0 while the flag's default is 3, so a 3 seen by a test must have come through the
  // flag and the action.
  int64_t count = 0;
  std::string name;
  bool verbose = false;
  bool ctx_done = false;
};

// The run action captures this and writes to seen, so an App has to stay where it was constructed:
// moving it would leave the action writing to the old object.
struct App {
  std::unique_ptr<Command> root;
  std::ostringstream out, err;
  Seen seen;

  App() {
    root = std::make_unique<Command>();
    root->Use = "app";
    root->Short = "A test app";
    // Ends in a newline, unlike the Short texts. Help is expected to show one blank line before
    // "Usage:" in either case.
    root->Long = "A test app that does things.\nSecond line.\n";
    root->Version = "1.2.3";

    auto run = std::make_unique<Command>();
    run->Use = "run <thing>";
    run->Short = "Run a thing";
    run->Args = ExactArgs(1);
    int64_t* count = run->Flags().Int64("count", 3, "How many times");
    std::string* name = run->Flags().String("name", "n", "Name to use");
    bool* verbose = run->Flags().Bool("verbose", 'V', false, "Talk more");
    // The flag pointers are copied into the action but read only when it runs, after parsing.
    // Reading them here, at set-up, would give the defaults instead.
    run->Run = [this, count, name, verbose](Command& cmd, const std::vector<std::string>& args) -> Status {
      seen.ran = true;
      seen.args = args;
      seen.count = *count;
      seen.name = *name;
      seen.verbose = *verbose;
      seen.ctx_done = cmd.Ctx().Done();
      // The trailing newline is deliberate test data: it shows whether an action's message is
      // passed on without trimming.
      if (!args.empty() && args[0] == "fail") return Fail("it failed\n");
      return Ok();
    };

    auto group = std::make_unique<Command>();
    group->Use = "group";
    group->Short = "Holds others";
    // Added in reverse alphabetical order, so a sorted listing in the help or the suggestions
    // cannot be a by-product of insertion order.
    for (const char* n : {"beta", "alpha"}) {
      auto k = std::make_unique<Command>();
      k->Use = n;
      k->Short = std::string("The ") + n + " one";
      k->Run = [](Command&, const std::vector<std::string>&) { return Ok(); };
      group->AddCommand(std::move(k));
    }

    root->AddCommand(std::move(run));
    root->AddCommand(std::move(group));
    root->SetOut(out);
    root->SetErr(err);
  }

  // The words exclude the program name. Calling this again on the same App appends to out and err
  // and overwrites seen only if the action runs.
  Status Exec(const std::vector<std::string>& args, const Context& ctx = Context::Background()) {
    return Execute(*root, args, ctx);
  }
};

TEST(Execute, ParsesFlagsInEveryPosition) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> want_args;
    int64_t count;
    std::string name;
    bool verbose;
  };
  // Where a flag is repeated the last value wins: --count=1 --count=2 gives 2. A value given as
  // its own word is taken whole, so "a=b" is not split, and "-7" after --count is a number rather
  // than a flag. After "--" even --count=9 is a plain argument, and the count stays 3.
  const std::vector<Case> cases = {
      {{"run", "x"}, {"x"}, 3, "n", false},
      {{"run", "x", "--count=0x10"}, {"x"}, 16, "n", false},
      {{"run", "--count", "-7", "x"}, {"x"}, -7, "n", false},
      {{"run", "--name=", "x"}, {"x"}, 3, "", false},
      {{"run", "x", "--name", "a=b", "--count=1", "--count=2"}, {"x"}, 2, "a=b", false},
      {{"run", "-V", "x"}, {"x"}, 3, "n", true},
      {{"run", "--verbose=false", "x", "--verbose"}, {"x"}, 3, "n", true},
      {{"run", "-V=false", "x"}, {"x"}, 3, "n", false},
      {{"run", "--", "--count=9"}, {"--count=9"}, 3, "n", false},
      {{"run", "-"}, {"-"}, 3, "n", false},
      // a sub-command's flags may come before its name
      {{"--count", "5", "run", "x"}, {"x"}, 5, "n", false},
      {{"--count=6", "run", "x"}, {"x"}, 6, "n", false},
  };
  for (const auto& c : cases) {
    App app;
    auto st = app.Exec(c.args);
    // The streamed text is evaluated only if the assertion fails, so error() is not called on a
    // successful Status.
    ASSERT_TRUE(st.has_value()) << ::testing::PrintToString(c.args) << ": " << st.error().Message();
    EXPECT_TRUE(app.seen.ran);
    EXPECT_EQ(app.seen.args, c.want_args) << ::testing::PrintToString(c.args);
    EXPECT_EQ(app.seen.count, c.count) << ::testing::PrintToString(c.args);
    EXPECT_EQ(app.seen.name, c.name) << ::testing::PrintToString(c.args);
    EXPECT_EQ(app.seen.verbose, c.verbose) << ::testing::PrintToString(c.args);
    EXPECT_EQ(app.out.str(), "");
    EXPECT_EQ(app.err.str(), "");
  }
}

TEST(Execute, ReportsParseAndArgumentErrorsOnceWithoutUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string printed = "";  // when the terminal is shown something else than the message
  };
  // In -Vx the V is accepted first, so the error quotes only what is left, -x. For the two-byte
  // word, byte 0xC3 is shown as U+00C3, which is C3 83 in UTF-8, while the word after "in" keeps
  // its own bytes. 9223372036854775808 is 2^63, one more than an int64_t can hold.
  const std::vector<Case> cases = {
      {{"run"}, "accepts 1 arg(s), received 0"},
      {{"run", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"run", "a", "--bogus"}, "unknown flag: --bogus"},
      {{"run", "a", "--bogus=1"}, "unknown flag: --bogus"},
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"run", "a", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"run", "a", "-Vx"}, "unknown shorthand flag: 'x' in -x"},
      // one byte at a time, each shown as the rune of that value
      {{"run", "a", "-\xc3\xa9"}, "unknown shorthand flag: '\xc3\x83' in -\xc3\xa9"},
      // a control character in the word is shown, not sent to the terminal
      {{"run", "a", "-\x01"}, "unknown shorthand flag: '\\x01' in -\x01", "unknown shorthand flag: '\\x01' in -\\x01"},
      {{"run", "a", "-'"}, "unknown shorthand flag: '\\'' in -'"},
      {{"run", "a", "--count"}, "flag needs an argument: --count"},
      {{"run", "a", "--count=abc"},
       "invalid argument \"abc\" for \"--count\" flag: strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {{"run", "a", "--count", ""},
       "invalid argument \"\" for \"--count\" flag: strconv.ParseInt: parsing \"\": invalid syntax"},
      {{"run", "a", "--count=9223372036854775808"},
       "invalid argument \"9223372036854775808\" for \"--count\" flag: strconv.ParseInt: parsing "
       "\"9223372036854775808\": value out of range"},
      // a value-taking flag takes the next word even when it looks like a flag
      {{"run", "a", "--count", "--name"},
       "invalid argument \"--name\" for \"--count\" flag: strconv.ParseInt: parsing \"--name\": invalid syntax"},
      {{"run", "a", "--verbose=maybe"},
       "invalid argument \"maybe\" for \"-V, --verbose\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
      {{"run", "a", "---x"}, "bad flag syntax: ---x"},
      // the action's own error, kept byte for byte
      {{"run", "fail"}, "it failed\n"},
  };
  for (const auto& c : cases) {
    App app;
    auto st = app.Exec(c.args);
    ASSERT_FALSE(st.has_value()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(st.error().Message(), c.message);
    // Comparing the whole buffer is what proves that the error appears once and no usage follows.
    // The parentheses are needed because + binds tighter than ?:. For "it failed\n" the output
    // ends in two newlines, the message's own and the one added after it.
    EXPECT_EQ(app.err.str(), "Error: " + (c.printed.empty() ? c.message : c.printed) + "\n")
        << ::testing::PrintToString(c.args);
    EXPECT_EQ(app.out.str(), "") << ::testing::PrintToString(c.args);
  }
}

TEST(Execute, UnknownCommandSuggestsCloseNamesAndAddsAHint) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string where;  // the command path in the hint
  };
  // Suggestions are listed by name, not by closeness: "bsh" is one edit from bash and zsh but two
  // from fish, yet fish comes second. "alta" is two edits from both alpha and beta, so both
  // appear. In the --name case "run" is consumed as the flag's value, which leaves "zzzzzz" as the
  // command word.
  const std::vector<Case> cases = {
      {{"rn", "x"}, "unknown command \"rn\" for \"app\"\n\nDid you mean this?\n\trun\n", "app"},
      {{"RUN"}, "unknown command \"RUN\" for \"app\"\n\nDid you mean this?\n\trun\n", "app"},
      {{"gr"}, "unknown command \"gr\" for \"app\"\n\nDid you mean this?\n\tgroup\n", "app"},
      {{"completon"}, "unknown command \"completon\" for \"app\"\n\nDid you mean this?\n\tcompletion\n", "app"},
      {{"--name", "run", "zzzzzz"}, "unknown command \"zzzzzz\" for \"app\"", "app"},
      {{"group", "alhpa"}, "unknown command \"alhpa\" for \"app group\"\n\nDid you mean this?\n\talpha\n", "app group"},
      {{"group", "alta"},
       "unknown command \"alta\" for \"app group\"\n\nDid you mean this?\n\talpha\n\tbeta\n",
       "app group"},
      {{"completion", "bsh"},
       "unknown command \"bsh\" for \"app completion\"\n\nDid you mean this?\n\tbash\n\tfish\n\tzsh\n",
       "app completion"},
  };
  for (const auto& c : cases) {
    App app;
    auto st = app.Exec(c.args);
    ASSERT_FALSE(st.has_value()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(st.error().Message(), c.message);
    // The hint is only printed; the returned message does not contain it. A message with
    // suggestions already ends in a newline, so a blank line separates it from the hint.
    EXPECT_EQ(app.err.str(), "Error: " + c.message + "\nRun '" + c.where + " --help' for usage.\n");
    EXPECT_EQ(app.out.str(), "");
    EXPECT_FALSE(app.seen.ran);
  }
}

TEST(Execute, HelpComesFromFlagsTheHelpCommandAndActionlessCommands) {
  App app;
  // The root has no action, so running it with no words prints its help and counts as success.
  ASSERT_TRUE(app.Exec({}).has_value());
  const std::string root_help = app.out.str();
  EXPECT_TRUE(root_help.starts_with("A test app that does things.\nSecond line.\n\nUsage:\n  app [command]\n"))
      << root_help;
  // Sub-commands alphabetically, with the defaults added by the framework.
  const auto pos = [&](const std::string& s) { return root_help.find(s); };
  ASSERT_NE(pos("Available Commands:\n"), std::string::npos) << root_help;
  // find returns npos, the largest size_t, for a missing name, so a name missing on the left side
  // fails here. "run" stands only on the right, and its presence is checked by the exact line
  // below.
  EXPECT_LT(pos("\n  completion "), pos("\n  group "));
  EXPECT_LT(pos("\n  group "), pos("\n  help "));
  EXPECT_LT(pos("\n  help "), pos("\n  run "));
  EXPECT_NE(pos("\n  run         Run a thing\n"), std::string::npos) << root_help;
  EXPECT_NE(pos("Flags:\n  -h, --help      help for app\n  -v, --version   version for app\n"), std::string::npos)
      << root_help;
  EXPECT_TRUE(root_help.ends_with("\n\nUse \"app [command] --help\" for more information about a command.\n"));

  // The first element spells out its type because the list's element type cannot be deduced from
  // nested braces alone.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"--help"}, {"help"}}) {
    App again;
    ASSERT_TRUE(again.Exec(args).has_value());
    EXPECT_EQ(again.out.str(), root_help) << ::testing::PrintToString(args);
    EXPECT_EQ(again.err.str(), "");
  }

  // The same help for a sub-command whichever way it is asked for; argument rules do not apply.
  std::string run_help;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"help", "run"}, {"run", "--help"}, {"run", "-h", "a", "b"}, {"-h", "run"}}) {
    App again;
    ASSERT_TRUE(again.Exec(args).has_value()) << ::testing::PrintToString(args);
    EXPECT_FALSE(again.seen.ran);
    // The first way of asking sets the reference for the others; its exact text is checked after
    // the loop.
    if (run_help.empty()) run_help = again.out.str();
    EXPECT_EQ(again.out.str(), run_help) << ::testing::PrintToString(args);
  }
  // Short help stands in for a missing long help; flags are listed by name with their defaults,
  // their usage texts starting in one column.
  EXPECT_EQ(run_help,
            "Run a thing\n\n"
            "Usage:\n  app run <thing> [flags]\n\n"
            "Flags:\n"
            "      --count int     How many times (default 3)\n"
            "  -h, --help          help for run\n"
            "      --name string   Name to use (default \"n\")\n"
            "  -V, --verbose       Talk more\n");

  App group;
  ASSERT_TRUE(group.Exec({"group"}).has_value());
  // The descriptions start in the same column as in the root's help, although no name here is
  // longer than five letters, so the column has a minimum width.
  EXPECT_NE(group.out.str().find("Usage:\n  app group [command]\n\nAvailable Commands:\n  alpha       The alpha one\n"
                                 "  beta        The beta one\n"),
            std::string::npos)
      << group.out.str();

  App unknown;
  auto st = unknown.Exec({"help", "rnu"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "unknown command \"rnu\" for \"app\"\n\nDid you mean this?\n\trun\n");
  EXPECT_EQ(unknown.out.str(), "");
}

TEST(Execute, VersionFlagOnTheRootOnly) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-v"}, {"--version"}}) {
    App app;
    ASSERT_TRUE(app.Exec(args).has_value());
    EXPECT_EQ(app.out.str(), "app version 1.2.3\n");
    EXPECT_EQ(app.err.str(), "");
  }
  // Only the root was given a Version, so below it the flag is unknown, even after a valid
  // argument.
  App app;
  auto st = app.Exec({"run", "x", "--version"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "unknown flag: --version");
}

TEST(Execute, GivesTheCommandItsContextAndCanRunTwice) {
  App app;
  Context ctx = Context::WithCancel();
  ctx.Cancel();
  // A cancelled context does not stop Execute from calling the action; noticing it is left to the
  // action.
  ASSERT_TRUE(app.Exec({"run", "a"}, ctx).has_value());
  EXPECT_TRUE(app.seen.ctx_done);
  // Defaults are added once; a second run on the same tree behaves the same.
  ASSERT_TRUE(app.Exec({"run", "b", "--count=4"}).has_value());
  // The first run left this true, so false shows that the action ran again and got the second
  // call's context.
  EXPECT_FALSE(app.seen.ctx_done);
  EXPECT_EQ(app.seen.args, std::vector<std::string>{"b"});
  EXPECT_EQ(app.seen.count, 4);
  int helps = 0;
  // Adds 1 for each command named help; a second copy added by the second run would make 2.
  for (const auto& c : app.root->Commands()) helps += c->Name() == "help";
  EXPECT_EQ(helps, 1);
}

TEST(Execute, ArgumentRulesNameTheCommandTheyCheck) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The error names the full path of the command whose rule failed, not just the root. The "--"
  // makes "-y" an argument; without it the word would be parsed as a flag.
  const std::vector<Case> cases = {
      {{"completion", "bash", "x"}, "unknown command \"x\" for \"app completion bash\""},
      {{"completion", "fish", "--", "-y"}, "unknown command \"-y\" for \"app completion fish\""},
  };
  for (const auto& c : cases) {
    App app;
    auto st = app.Exec(c.args);
    ASSERT_FALSE(st.has_value()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(st.error().Message(), c.message);
    EXPECT_EQ(app.out.str(), "");
  }
}

TEST(SuggestionsFor, UsesEditDistanceOrPrefixAndSkipsHelp) {
  App app;
  ASSERT_TRUE(app.Exec({"-h"}).has_value());  // adds help and completion
  struct Case {
    std::string typed;
    std::vector<std::string> want;
  };
  // Two edits are close enough and three are not: "rnu" gives run, while "zzz" gives nothing. Case
  // is ignored, as GROUP shows. "hlp" is one edit from help but finds nothing, and the empty word,
  // a prefix of every name, lists all but help.
  const std::vector<Case> cases = {
      {"rnu", {"run"}},
      {"ru", {"run"}},
      {"grp", {"group"}},
      {"GROUP", {"group"}},
      {"com", {"completion"}},
      {"hlp", {}},
      {"zzz", {}},
      {"grou", {"group"}},
      {"r", {"run"}},
      {"", {"completion", "group", "run"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SuggestionsFor(*app.root, c.typed), c.want) << c.typed;
}

TEST(FlagSetDeathTest, RedefiningAFlagIsAProgrammingError) {
  FlagSet flags;
  flags.Int64("count", 1, "x");
  // The statement runs in a child process, so the abort does not end the test program, and the
  // text is matched against the child's standard error. The two types differ on purpose: the name
  // alone makes the clash.
  EXPECT_DEATH(flags.String("count", "", "y"), "flag redefined: count");
}

}  // namespace
}  // namespace kestrova::platform::cli
