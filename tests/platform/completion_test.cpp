#include "platform/completion.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cli.h"
#include "support/repo.h"

namespace kestrova::platform::cli {
namespace {

using kestrova::testing::RunResult;

// A tree whose names and texts put the scripts' quoting to work: a dash in the program name, quotes,
// backslashes, a colon, a command substitution and a line break in descriptions.
std::unique_ptr<Command> NewTree() {
  auto root = std::make_unique<Command>();
  root->Use = "my-app";
  root->Short = "An app";
  root->Version = "1.0.0";

  auto run = std::make_unique<Command>();
  run->Use = "run <thing>";
  run->Short = "Run a thing";
  run->Args = ExactArgs(1);
  run->Flags().Int64("count", 3, "How many times");
  run->Flags().String("note", "", "It's a \\ \"note\": $(echo x) `y`\nsecond line");
  run->Flags().Bool("verbose", 'V', false, "Talk more");
  run->Run = [](Command&, const std::vector<std::string>&) { return Ok(); };

  auto group = std::make_unique<Command>();
  group->Use = "group";
  group->Short = "Holds others";
  for (const char* n : {"beta", "alpha"}) {
    auto k = std::make_unique<Command>();
    k->Use = n;
    k->Short = std::string("It's ") + n;
    k->Run = [](Command&, const std::vector<std::string>&) { return Ok(); };
    if (k->Use == "beta") {
      // A flag with a fixed set of values, one of them needing quotes in every shell.
      k->Flags().String("shade", "dark", "Colour shade");
      k->Flags().Choices("shade", {"dark", "light", "it's"});
    }
    group->AddCommand(std::move(k));
  }
  // Leads nowhere runnable: offered by no script.
  auto hidden = std::make_unique<Command>();
  hidden->Use = "stub";
  group->AddCommand(std::move(hidden));

  root->AddCommand(std::move(run));
  root->AddCommand(std::move(group));
  return root;
}

// The script the completion command prints for the tree.
std::string Script(Command& root, const std::string& shell) {
  std::ostringstream out, err;
  root.SetOut(out);
  root.SetErr(err);
  auto st = Execute(root, {"completion", shell}, Context::Background());
  EXPECT_TRUE(st.has_value()) << shell << ": " << st.error().Message();
  EXPECT_EQ(err.str(), "") << shell;
  return out.str();
}

class CompletionTest : public ::testing::Test {
 protected:
  // Writes the tree's script for shell and returns its path.
  std::string Saved(const std::string& shell) {
    auto root = NewTree();
    const std::string path = dir_.Path() + "/my-app." + shell;
    kestrova::testing::WriteFile(path, Script(*root, shell));
    return path;
  }
  // Runs a shell program with no start-up files; its output, one word per line.
  static std::string RunShell(const std::vector<std::string>& argv) {
    const RunResult r = kestrova::testing::Run(argv);
    EXPECT_EQ(r.exit_code, 0) << ::testing::PrintToString(argv) << "\n" << r.err;
    EXPECT_EQ(r.err, "") << ::testing::PrintToString(argv);
    return r.out;
  }

  kestrova::testing::TempDir dir_;
};

TEST_F(CompletionTest, ScriptsPassTheShellsSyntaxCheck) {
  struct Case {
    std::string shell;
    std::vector<std::string> check;
  };
  const std::vector<Case> cases = {
      {"bash", {"bash", "--norc", "--noprofile", "-n"}},
      {"zsh", {"zsh", "-f", "-n"}},
      {"fish", {"fish", "--no-config", "--no-execute"}},
  };
  // A root without sub-commands leaves out the word walk: what remains must still parse.
  Command lone;
  lone.Use = "lone";
  lone.Run = [](Command&, const std::vector<std::string>&) { return Ok(); };
  std::ostringstream discard;
  lone.SetOut(discard);
  ASSERT_TRUE(Execute(lone, {"--help"}, Context::Background()).has_value());  // adds its help flag

  for (const auto& c : cases) {
    std::vector<std::string> argv = c.check;
    argv.push_back(Saved(c.shell));
    RunShell(argv);

    auto script = c.shell == "bash"  ? BashCompletion(lone)
                  : c.shell == "zsh" ? ZshCompletion(lone)
                                     : FishCompletion(lone);
    ASSERT_TRUE(script.has_value()) << script.error().Message();
    EXPECT_EQ(script->find("lone group"), std::string::npos);
    const std::string path = dir_.Path() + "/lone." + c.shell;
    kestrova::testing::WriteFile(path, *script);
    argv.back() = path;
    RunShell(argv);
  }
}

TEST_F(CompletionTest, BashOffersTheWordsOfTheCommandTyped) {
  const std::string path = Saved("bash");
  struct Case {
    std::string words;  // as typed; the last one is being completed
    std::string want;
  };
  const std::vector<Case> cases = {
      {"my-app ''", "completion\ngroup\nhelp\nrun\n"},
      {"my-app g", "group\n"},
      {"my-app group ''", "alpha\nbeta\n"},
      {"my-app group alpha -", "--help\n-h\n"},
      {"my-app run --", "--count\n--help\n--note\n--verbose\n"},
      {"my-app run x -", "--count\n--help\n-h\n--note\n--verbose\n-V\n"},
      {"my-app --count 3 run --n", "--note\n"},  // the walk skips words it does not know
      {"my-app help ''", "completion\ngroup\nhelp\nrun\n"},
      {"my-app completion z", "zsh\n"},
      {"my-app -", "--help\n-h\n--version\n-v\n"},
      // After a flag with a fixed set of values: the values, whether the flag is its own word or
      // written --flag=value (which bash splits at the "="); after a free one, nothing.
      {"my-app group beta --shade ''", "dark\nlight\nit's\n"},
      {"my-app group beta --shade l", "light\n"},
      {"my-app group beta --shade =", "dark\nlight\nit's\n"},
      {"my-app group beta --shade = i", "it's\n"},
      {"my-app group beta --shade dark -", "--help\n-h\n--shade\n"},
      {"my-app run --note ''", ""},
  };
  for (const auto& c : cases) {
    const std::string program = "source '" + path + "'; COMP_WORDS=(" + c.words +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _my_app; "
                                "[[ ${#COMPREPLY[@]} -gt 0 ]] && printf '%s\\n' \"${COMPREPLY[@]}\"; true";
    EXPECT_EQ(RunShell({"bash", "--norc", "--noprofile", "-c", program}), c.want) << c.words;
  }
  // Registered for the program under a function name the shell accepts.
  EXPECT_EQ(RunShell({"bash", "--norc", "--noprofile", "-c", "source '" + path + "'; complete -p my-app"}),
            "complete -o default -F _my_app my-app\n");
}

TEST_F(CompletionTest, ZshDescribesTheWordsOfTheCommandTyped) {
  const std::string path = Saved("zsh");
  struct Case {
    std::vector<std::string> words;  // the last one is being completed
    std::string want;                // the items handed to _describe, or "(files)"
  };
  const std::vector<Case> cases = {
      {{"my-app", ""},
       "completion:Generate the autocompletion script for the specified shell\ngroup:Holds others\n"
       "help:Help about any command\nrun:Run a thing\n"},
      {{"my-app", "group", ""}, "alpha:It's alpha\nbeta:It's beta\n"},
      {{"my-app", "run", "--c"},
       "--count:How many times\n--help:help for run\n-h:help for run\n"
       "--note:It's a \\ \"note\": $(echo x) `y` second line\n--verbose:Talk more\n-V:Talk more\n"},
      {{"my-app", "run", "x"}, "(files)\n"},
      {{"my-app", "completion", "bash", "-"}, "--help:help for bash\n-h:help for bash\n"},
      {{"my-app", "group", "beta", "--shade", ""}, "dark\nlight\nit's\n"},
      {{"my-app", "group", "beta", "--shade=l"}, "dark\nlight\nit's\n"},
      {{"my-app", "group", "beta", "--shade", "dark", ""}, "(files)\n"},
      {{"my-app", "run", "--note", ""}, "(files)\n"},
  };
  for (const auto& c : cases) {
    std::string words;
    for (const auto& w : c.words) words += " '" + w + "'";
    // Stand-ins for the completion system: print what would be offered.
    const std::string program =
        "compdef() { :; }; compset() { :; }; _describe() { print -rl -- \"${(@P)4}\"; }; "
        "_files() { print -r -- '(files)'; }; source '" +
        path + "'; words=(" + words + "); CURRENT=" + std::to_string(c.words.size()) + "; _my_app";
    EXPECT_EQ(RunShell({"zsh", "-f", "-c", program}), c.want) << ::testing::PrintToString(c.words);
  }
}

TEST_F(CompletionTest, FishCompletesTheWordsOfTheCommandTyped) {
  const std::string path = Saved("fish");
  struct Case {
    std::string line;  // the command line so far
    std::string want;  // fish's candidates, "word<TAB>description"
  };
  const std::vector<Case> cases = {
      {"my-app ",
       "completion\tGenerate the autocompletion script for the specified shell\ngroup\tHolds others\n"
       "help\tHelp about any command\nrun\tRun a thing\n"},
      {"my-app group ", "alpha\tIt's alpha\nbeta\tIt's beta\n"},
      {"my-app run --n", "--note\tIt's a \\ \"note\": $(echo x) `y` second line\n"},
      {"my-app run x --v", "--verbose\tTalk more\n"},
      {"my-app completion f", "fish\tGenerate the autocompletion script for fish\n"},
      {"my-app group beta --shade ", "dark\tColour shade\nit's\tColour shade\nlight\tColour shade\n"},
      {"my-app group beta --shade=l", "--shade=light\tColour shade\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunShell({"fish", "--no-config", "-c", "source '" + path + "'; complete -C '" + c.line + "'"}), c.want)
        << c.line;
  }
}

TEST(Completion, EveryCommandAndFlagAppearsAndValueFlagsTakeOne) {
  auto root = NewTree();
  const std::string bash = Script(*root, "bash");
  const std::string zsh = Script(*root, "zsh");
  const std::string fish = Script(*root, "fish");
  for (const std::string path : {"my-app", "my-app run", "my-app group", "my-app group alpha", "my-app group beta",
                                 "my-app completion bash", "my-app help"}) {
    EXPECT_NE(bash.find("\n        '" + path + "')\n"), std::string::npos) << path;
    EXPECT_NE(zsh.find("\n    '" + path + "')\n"), std::string::npos) << path;
    EXPECT_NE(fish.find("-n '__my_app_at \\'" + path + "\\''"), std::string::npos) << path;
  }
  for (const std::string& script : {bash, zsh, fish}) EXPECT_EQ(script.find("stub"), std::string::npos);

  EXPECT_NE(bash.find("flags='--count --help -h --note --verbose -V'\n"), std::string::npos) << bash;
  // fish is told which flags read a value (-r) and which do not.
  const std::string run = "complete -c 'my-app' -n '__my_app_at \\'my-app run\\'' ";
  for (const std::string& line :
       {run + "-l 'count' -r -d 'How many times'\n",
        run + "-l 'note' -r -d 'It\\'s a \\\\ \"note\": $(echo x) `y` second line'\n",
        run + "-l 'verbose' -s 'V' -d 'Talk more'\n", run + "-l 'help' -s 'h' -d 'help for run'\n"}) {
    EXPECT_NE(fish.find(line), std::string::npos) << line;
  }
  // A command that groups others takes no file names; one that takes arguments does.
  EXPECT_NE(fish.find("-n '__my_app_at \\'my-app group\\'' -f\n"), std::string::npos);
  EXPECT_EQ(fish.find("-n '__my_app_at \\'my-app run\\'' -f\n"), std::string::npos);
}

}  // namespace
}  // namespace kestrova::platform::cli
