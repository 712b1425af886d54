#pragma once
// A tree of commands, each with its own flags and positional argument rule, and the dispatch that
// walks argv down the tree, parses flags and runs the chosen command. Execute adds the defaults:
// help and version flags, a help command and a completion command.
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.h"
#include "platform/error.h"
#include "platform/flags.h"

namespace kestrova::platform::cli {

struct Command;

// Checks a command's positional arguments; cmd is the command they were given to.
using ArgsRule = std::function<Status(const Command& cmd, const std::vector<std::string>& args)>;
ArgsRule ExactArgs(int n);  // "accepts %d arg(s), received %d"
ArgsRule NoArgs();          // "unknown command %q for %q"

struct Command {
  std::string Use;  // "analyze <path>": first word is the name
  std::string Short, Long, Version;
  std::string Footer;  // printed after the usage in the command's help (its own section)
  ArgsRule Args;       // empty = any number
  // Empty = no action: the command prints its help.
  std::function<Status(Command& cmd, const std::vector<std::string>& args)> Run;

  Command();
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  FlagSet& Flags() { return flags_; }
  const FlagSet& Flags() const { return flags_; }
  void AddCommand(std::unique_ptr<Command> child);
  // Children in the order they were added.
  const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
  // Children sorted by name, as help and completion list them.
  std::vector<const Command*> SortedCommands() const;
  Command* Parent() const { return parent_; }
  Command& Root();

  std::string Name() const;
  // "kestrova analyze".
  std::string CommandPath() const;
  bool Runnable() const { return static_cast<bool>(Run); }
  // Worth offering to the user: it does something or leads to a command that does.
  bool Available() const;
  // The help command added by Execute: its words name commands to explain.
  bool IsHelpCommand() const { return is_help_command_; }

  const Context& Ctx() const { return ctx_; }  // the context given to Execute
  std::ostream& Out();                         // standard output (or what the test set)
  std::ostream& Err();                         // standard error
  // Redirects output for this command and, unless they set their own, its descendants.
  void SetOut(std::ostream& out) { out_ = &out; }
  void SetErr(std::ostream& err) { err_ = &err; }

 private:
  friend struct Internals;

  FlagSet flags_;
  std::vector<std::unique_ptr<Command>> children_;
  Command* parent_ = nullptr;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  Context ctx_ = Context::Background();
  bool is_help_command_ = false;
};

// Parses args (without argv[0]) for root, runs the chosen command. On failure writes "Error: <msg>\n"
// to Err (plus, for an unknown command, the hint line "Run 'kestrova --help' for usage.\n"),
// never the usage text, and returns the error. On success returns Ok().
Status Execute(Command& root, const std::vector<std::string>& args, const Context& ctx);

// Close names among cmd's sub-commands: edit distance (ignoring case) of at most 2, or a prefix.
std::vector<std::string> SuggestionsFor(const Command& cmd, std::string_view typed);

}  // namespace kestrova::platform::cli
