#pragma once
// A small command-line framework: a tree of commands, each with its own flags, positional
// argument rules, generated help and usage, a help sub-command, a version flag on the root and
// shell-completion scripts. Its messages follow the conventional wording that users of such tools
// (and scripts parsing their errors) expect.
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.h"
#include "platform/error.h"

namespace kestrova::platform::cli {

// 64-bit signed integer with an optional sign and the base prefixes 0x, 0o, 0b or a leading 0 for
// octal; underscores may separate digits. Errors read like
// `strconv.ParseInt: parsing "abc": invalid syntax` or `...: value out of range`.
Result<int64_t> ParseInt64(std::string_view s);
// 1, t, T, TRUE, true, True and their false counterparts.
Result<bool> ParseBool(std::string_view s);

// One flag of a command. Values live behind stable pointers handed out by FlagSet.
struct Flag {
  enum class Kind { Int64, String, Bool };
  std::string name;
  char shorthand = 0;
  std::string usage;
  Kind kind = Kind::String;
  std::string def_value;  // the default as text, shown in help
  bool changed = false;   // set on the command line during the last parse

  // "-h, --help" or "--period", as it appears in messages.
  std::string DisplayName() const;
  // Parses and stores a value given on the command line.
  Status Set(std::string_view value);

  std::unique_ptr<int64_t> int_value;
  std::unique_ptr<std::string> string_value;
  std::unique_ptr<bool> bool_value;
};

class FlagSet {  // per-command flags; returned pointers stay valid for the command's lifetime
 public:
  int64_t* Int64(const std::string& name, int64_t def, const std::string& usage);
  std::string* String(const std::string& name, const std::string& def, const std::string& usage);
  bool* Bool(const std::string& name, char shorthand /* 0 = none */, bool def, const std::string& usage);

  const Flag* Lookup(std::string_view name) const;
  Flag* Lookup(std::string_view name);
  Flag* LookupShorthand(char c);
  const Flag* LookupShorthand(char c) const;
  // True when the flag was given on the command line.
  bool Changed(std::string_view name) const;
  // All flags, sorted by name.
  std::vector<const Flag*> Sorted() const;

  // Parses flags out of args; returns the positional arguments in order ("--" ends the flags and
  // is dropped).
  Result<std::vector<std::string>> Parse(const std::vector<std::string>& args);

  // The aligned "Flags:" block lines, each ending with a newline.
  std::string Usages() const;

 private:
  Flag& add(const std::string& name, char shorthand, Flag::Kind kind, std::string def, const std::string& usage);
  std::vector<std::unique_ptr<Flag>> flags_;
};

using ArgsRule = std::function<kestrova::Status(const std::vector<std::string>& args)>;
ArgsRule ExactArgs(int n);  // "accepts %d arg(s), received %d"
ArgsRule NoArgs();          // "unknown command %q for %q"

struct Command {
  std::string Use;  // "analyze <path>": first word is the name
  std::string Short, Long, Version;
  ArgsRule Args;  // empty = any number
  // Empty = no action: the command prints its help.
  std::function<kestrova::Status(Command& cmd, const std::vector<std::string>& args)> Run;

  Command();
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  FlagSet& Flags() { return flags_; }
  const FlagSet& Flags() const { return flags_; }
  void AddCommand(std::unique_ptr<Command> child);
  // Children in the order they were added.
  const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
  Command* Parent() const { return parent_; }
  Command& Root();

  std::string Name() const;
  // "kestrova analyze".
  std::string CommandPath() const;
  // "kestrova analyze <path> [flags]".
  std::string UseLine() const;
  bool Runnable() const { return static_cast<bool>(Run); }

  const kestrova::Context& Ctx() const;  // the context given to Execute
  std::ostream& Out();                   // standard output (or what the test set)
  std::ostream& Err();                   // standard error
  // Redirects output for this command and, unless they set their own, its descendants.
  void SetOut(std::ostream& out) { out_ = &out; }
  void SetErr(std::ostream& err) { err_ = &err; }

  // The long help (or the short one), a blank line, then the usage block.
  std::string HelpText() const;
  std::string UsageText() const;

 private:
  friend kestrova::Status Execute(Command& root, const std::vector<std::string>& args, const kestrova::Context& ctx);
  friend struct Internals;

  FlagSet flags_;
  std::vector<std::unique_ptr<Command>> children_;
  Command* parent_ = nullptr;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  kestrova::Context ctx_ = kestrova::Context::Background();
  bool is_help_command_ = false;
};

// Parses args (without argv[0]) for root, runs the chosen command. On failure writes "Error: <msg>\n"
// to Err (plus, for an unknown command, the hint line "Run 'kestrova --help' for usage.\n"),
// never the usage text, and returns the error. On success returns Ok().
kestrova::Status Execute(Command& root, const std::vector<std::string>& args, const kestrova::Context& ctx);

// Completion scripts for the whole tree under root (root's defaults must have been added, which
// Execute does). Static text: sub-command names and each command's flags.
std::string BashCompletion(Command& root);
std::string ZshCompletion(Command& root);
std::string FishCompletion(Command& root);

// Close names among cmd's sub-commands: edit distance (ignoring case) of at most 2, or a prefix.
std::vector<std::string> SuggestionsFor(const Command& cmd, std::string_view typed);

}  // namespace kestrova::platform::cli
