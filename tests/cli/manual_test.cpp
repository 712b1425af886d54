/*
 * Checks the manual page made from a tree of commands. NewTree builds a root with a runnable
 * command and a group holding a leaf, then executes it once so that flags added at run time are
 * there. The test renders that tree with ManualPage, looks for one fragment per rule of escaping
 * or layout, and then scans the whole page for lines and bytes that must not occur.
 */
#include "cli/manual.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cli.h"

namespace kestrova::cli {
namespace {

using platform::cli::Command;

// A tree whose texts roff would read as its own: a line opening with a dot or a quote, a
// backslash, hyphens, a character outside ASCII, an indented command to type, a long word.
std::unique_ptr<Command> NewTree() {
  auto root = std::make_unique<Command>();
  root->Use = "tool";
  // The first dash ends the program's name and becomes "\-" on the name line; the second is part
  // of the text and becomes "\[u2014]".
  root->Short = "Tool \u2014 for \u2014 things";
  // The tab shared by the block's lines is dropped and the two further spaces before --fast are
  // kept, while the backslash at the line's end turns into "\e".
  root->Long = "Does things.\n.SH NOT A HEADING\n'also not a request\n\nType this:\n\n\ttool run x \\\n\t  --fast";
  root->Version = "1.0";
  auto run = std::make_unique<Command>();
  run->Use = "run <thing>";
  run->Short = "Run a thing";
  run->Flags().Int64("count", 3, "How many times");
  run->Flags().String("mode", "fast", "fast or slow");
  run->Flags().StringArray("path", "A folder (repeatable)");
  // A switch is expected with its letter first and with neither a type nor a default.
  run->Flags().Bool("dry-run", 'n', false, "Say what would run");
  run->Footer = "Runs are logged.\n";
  run->Run = [](Command&, const std::vector<std::string>&) { return kestrova::Ok(); };
  // It has no Run, unlike its leaf, so it stands for commands that only hold others.
  auto group = std::make_unique<Command>();
  group->Use = "group";
  group->Short = "Holds others";
  auto leaf = std::make_unique<Command>();
  leaf->Use = "leaf";
  leaf->Short = "A leaf";
  leaf->Run = [](Command&, const std::vector<std::string>&) { return kestrova::Ok(); };
  group->AddCommand(std::move(leaf));
  root->AddCommand(std::move(run));
  root->AddCommand(std::move(group));
  std::ostringstream discarded;
  root->SetOut(discarded);
  // The run is needed for its side effect: it adds the version flag that the page is expected to
  // list.
  EXPECT_TRUE(platform::cli::Execute(*root, {"--version"}, Context::Background()));
  return root;
}

TEST(ManualPage, WritesEveryCommandAndFlagWithTheTextEscapedForRoff) {
  const auto root = NewTree();
  const std::string page = ManualPage(*root);
  struct Case {
    const char* what;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {"the title", ".TH TOOL 1 \"\" \"tool "},
           {"the name line, without the program's own name, the dash a roff character",
            "tool \\- for \\[u2014] things\n"},
           {"a line opening with a dot is text", "\n\\&.SH NOT A HEADING\n"},
           {"a line opening with a quote is text", "\n\\&'also not a request\n"},
           {"an indented block keeps its lines", ".RS 4\n.nf\ntool run x \\e\n  \\-\\-fast\n.fi\n.RE\n"},
           {"a runnable command's use line", "\\fBtool run\\fR <thing> [flags]\n"},
           {"a nested command's section", ".SS \"tool group leaf\"\n"},
           {"a command that groups others names them", "Commands: leaf.\n"},
           {"an int flag with its default", "\\fB\\-\\-count\\fR \\fIint\\fR\nHow many times (default 3)\n"},
           {"a string flag with its default", "\\fB\\-\\-mode\\fR \\fIstring\\fR\nfast or slow (default \"fast\")\n"},
           {"a repeatable flag", "\\fB\\-\\-path\\fR \\fIstring\\fR (repeatable)\nA folder (repeatable)\n"},
           {"a flag's letter", "\\fB\\-n\\fR, \\fB\\-\\-dry\\-run\\fR\nSay what would run\n"},
           {"the defaults added at run time", "\\fB\\-\\-version\\fR\nversion for tool\n"},
           {"a command's footer", ".PP\nRuns are logged.\n"},
           {"the exit statuses", ".SH EXIT STATUS\n.TP\n.B 0\nsuccess"},
           {"the signals' statuses", ".B 130, 143\ninterrupted by SIGINT or SIGTERM\n"},
           {"the environment", ".TP\n\\fBKESTROVA_HUB_URL\\fR\n"},
           {"the files", ".TP\n\\fI~/.kestrova/config.json\\fR\n"},
       }) {
    // Each fragment is looked for on its own, so the order of the sections is not checked.
    EXPECT_NE(page.find(c.text), std::string::npos) << c.what << ": no \"" << c.text << "\" in\n" << page;
  }
  // Outside .nf blocks, a line opening with a space would break the filled text.
  std::istringstream lines(page);
  bool literal = false;
  for (std::string line; std::getline(lines, line);) {
    // Only these two requests change the state, and any other line keeps it: ".nf" starts a block
    // shown as typed and ".fi" ends it.
    if (line == ".nf" || line == ".fi") literal = line == ".nf";
    EXPECT_FALSE(!literal && line.starts_with(" ")) << line;
  }
  // The cast matters where char is signed: a byte such as 0xE2 would be negative there and pass as
  // less than 0x80.
  for (const char c : page) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "the page is ASCII";
}

}  // namespace
}  // namespace kestrova::cli
