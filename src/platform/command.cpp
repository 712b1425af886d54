/*
 * Turns an argument vector into one command's run. Execute first completes the tree with the
 * default commands and flags, because the walk that follows relies on them to recognise words and
 * skip flags. The walk removes the sub-command names from the arguments and leaves the flags for
 * the command it reaches, which parses them all against its own flag set. Parent links, set when a
 * child is added, carry the output streams, command paths and context between levels. Failures
 * come back as a Status and are printed in one place, Execute.
 */
#include "platform/command.h"

#include <algorithm>
#include <iostream>
#include <optional>

#include "platform/completion.h"
#include "platform/format.h"
#include "platform/help.h"
#include "platform/strings.h"

namespace kestrova::platform::cli {

// Access to the parts of Command that only dispatch touches.
struct Internals {
  static void MarkHelp(Command& c) { c.is_help_command_ = true; }
  static void SetCtx(Command& c, const Context& ctx) { c.ctx_ = ctx; }
};

namespace {

// Levenshtein distance that keeps only two rows of the table. A swap of neighbouring letters costs
// 2, so "hepl" is still within the limit SuggestionsFor uses for "help".
std::size_t EditDistanceIgnoringCase(std::string_view a, std::string_view b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = ToLowerASCII(a[i - 1]) == ToLowerASCII(b[j - 1]) ? 0 : 1;
      // The three candidates are dropping a letter of a, inserting one of b, and matching or
      // replacing.
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  // After the last swap the finished row is in prev. With an empty a the loop never runs and the
  // first row gives b.size().
  return prev[b.size()];
}

Command* FindChild(const Command& cmd, std::string_view name) {
  for (const auto& c : cmd.Commands()) {
    if (c->Name() == name) return c.get();
  }
  return nullptr;
}

// Index of the first argument that is neither a flag nor a flag's value, judged by cmd's flags.
// A flag this command does not know is taken to consume the next word, so a sub-command's own
// flags may come before its name ("--period 3 analyze .").
std::optional<std::size_t> FirstNonFlagArg(const Command& cmd, const std::vector<std::string>& args) {
  const FlagSet& flags = cmd.Flags();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Everything after "--" is positional, so no sub-command is looked for there.
    if (a == "--") return std::nullopt;
    // A lone "-" or an empty string counts as a word, not a flag.
    if (a.size() < 2 || a[0] != '-') return i;
    // The value is inline, so the next word is not skipped.
    if (a.find('=') != std::string::npos) continue;
    const Flag* f = nullptr;
    if (a[1] == '-') {
      f = flags.Lookup(std::string_view(a).substr(2));
    } else if (a.size() == 2) {
      f = flags.LookupShorthand(a[1]);
    } else {
      continue;  // a group of one-letter flags carries any value inline
    }
    // Skips the value. For "--period 3 analyze ." with --period unknown here, i goes from 0 to 1,
    // the loop makes it 2, and "analyze" is returned.
    if (f == nullptr || f->TakesValue()) ++i;
  }
  return std::nullopt;
}

std::string UnknownCommandMessage(const Command& cmd, std::string_view word) {
  std::string msg = "unknown command " + Quote(word) + " for " + Quote(cmd.CommandPath());
  const auto suggestions = SuggestionsFor(cmd, word);
  if (!suggestions.empty()) {
    msg += "\n\nDid you mean this?\n";
    for (const auto& s : suggestions) msg += "\t" + s + "\n";
  }
  return msg;
}

}  // namespace

// ---- argument rules ----

ArgsRule ExactArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> Status {
    if (args.size() != static_cast<std::size_t>(n)) {
      return Fail("accepts " + std::to_string(n) + " arg(s), received " + std::to_string(args.size()));
    }
    return Ok();
  };
}

// Words the phrase as an unknown command and names only the first extra argument.
ArgsRule NoArgs() {
  return [](const Command& cmd, const std::vector<std::string>& args) -> Status {
    if (args.empty()) return Ok();
    return Fail("unknown command " + Quote(args[0]) + " for " + Quote(cmd.CommandPath()));
  };
}

// ---- Command ----

Command::Command() = default;
Command::~Command() = default;

// Takes ownership and sets the parent link that Root, CommandPath, Out and Err climb. Sibling
// names must be unique, since FindChild returns the first match.
void Command::AddCommand(std::unique_ptr<Command> child) {
  if (!child || child.get() == this) DefinitionError("bad child command");
  if (FindChild(*this, child->Name()) != nullptr) DefinitionError("command added twice: " + child->Name());
  child->parent_ = this;
  children_.push_back(std::move(child));
}

// The pointers are borrowed: they stay valid only as long as this command keeps its children.
std::vector<const Command*> Command::SortedCommands() const {
  std::vector<const Command*> out;
  for (const auto& c : children_) out.push_back(c.get());
  std::stable_sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

std::string Command::Name() const {
  // Without a space, find gives npos and substr keeps the whole of Use.
  return Use.substr(0, Use.find(' '));
}

std::string Command::CommandPath() const {
  if (parent_ == nullptr) return Name();
  return parent_->CommandPath() + " " + Name();
}

// Recursive: a group whose descendants all lack a Run is not available, and so is never suggested.
bool Command::Available() const {
  return Runnable() || std::any_of(children_.begin(), children_.end(), [](const auto& k) { return k->Available(); });
}

// The nearest command with a stream of its own wins. The climb happens at each call, so a SetOut
// on an ancestor also reaches children added earlier.
std::ostream& Command::Out() {
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (c->out_ != nullptr) return *c->out_;
  }
  return std::cout;
}

std::ostream& Command::Err() {
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (c->err_ != nullptr) return *c->err_;
  }
  return std::cerr;
}

std::vector<std::string> SuggestionsFor(const Command& cmd, std::string_view typed) {
  std::vector<std::string> out;
  const std::string lower_typed = ToLowerASCII(typed);
  for (const Command* k : cmd.SortedCommands()) {
    if (!k->Available() || k->IsHelpCommand()) continue;
    const std::string name = k->Name();
    // The prefix test catches short input: "an" is 5 edits from "analyze" but still suggests it.
    // An empty word is a prefix of every name.
    if (EditDistanceIgnoringCase(typed, name) <= 2 || ToLowerASCII(name).starts_with(lower_typed)) out.push_back(name);
  }
  return out;
}

// ---- defaults: help and version flags, the help and completion commands ----

namespace {

// A flag the command already defines is kept, and a letter already taken leaves the default
// without a shorthand (0). The lookups also make a second Execute on the same tree harmless.
void AddDefaultFlags(Command& cmd) {
  FlagSet& flags = cmd.Flags();
  if (flags.Lookup("help") == nullptr) {
    flags.Bool("help", flags.LookupShorthand('h') == nullptr ? 'h' : 0, false, "help for " + cmd.Name());
  }
  if (!cmd.Version.empty() && flags.Lookup("version") == nullptr) {
    flags.Bool("version", flags.LookupShorthand('v') == nullptr ? 'v' : 0, false, "version for " + cmd.Name());
  }
  for (const auto& c : cmd.Commands()) AddDefaultFlags(*c);
}

std::unique_ptr<Command> NewHelpCommand(const std::string& root_name) {
  auto help = std::make_unique<Command>();
  help->Use = "help [command]";
  help->Short = "Help about any command";
  help->Long = "Help provides help for any command in the application.\nSimply type " + root_name +
               " help [path to command] for full details.";
  // Follows the words down from the root, so "help completion bash" explains the nested command.
  // With no words it explains the root, and the first unknown word fails with suggestions from the
  // level reached.
  help->Run = [](Command& self, const std::vector<std::string>& args) -> Status {
    const Command* target = &self.Root();
    for (const auto& word : args) {
      const Command* next = FindChild(*target, word);
      if (next == nullptr) return Fail(UnknownCommandMessage(*target, word));
      target = next;
    }
    self.Out() << HelpText(*target);
    return Ok();
  };
  Internals::MarkHelp(*help);
  return help;
}

void AddDefaults(Command& root) {
  // A root without sub-commands gets neither command, so its positional words are not mistaken for
  // them.
  if (!root.Commands().empty()) {
    if (FindChild(root, "help") == nullptr) root.AddCommand(NewHelpCommand(root.Name()));
    if (FindChild(root, "completion") == nullptr) root.AddCommand(NewCompletionCommand(root.Name()));
  }
  // Runs last so that the commands just added get their help flag too.
  AddDefaultFlags(root);
}

// ---- dispatch ----

struct Found {
  Command* cmd;  // the deepest command reached
  std::vector<std::string> rest;
  std::optional<Error> error;  // a word that names no sub-command
};

// Walks down the tree along the leading non-flag words that name sub-commands.
Found FindCommand(Command& root, std::vector<std::string> args) {
  Command* cur = &root;
  while (true) {
    // Searched again at each level, because which words are flag values depends on the current
    // command's flags.
    const auto idx = FirstNonFlagArg(*cur, args);
    if (!idx) break;
    Command* next = FindChild(*cur, args[*idx]);
    if (next == nullptr) {
      // A command that groups others and states no argument rule takes no words of its own.
      if (!cur->Commands().empty() && !cur->Args) return Found{cur, {}, Error(UnknownCommandMessage(*cur, args[*idx]))};
      break;
    }
    // Only the name goes; earlier flags stay. "--period 3 analyze ." leaves "--period 3 ." for
    // analyze to parse.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(*idx));
    cur = next;
  }
  return Found{cur, std::move(args), std::nullopt};
}

bool FlagOn(const Command& cmd, std::string_view name) {
  const Flag* f = cmd.Flags().Lookup(name);
  return f != nullptr && *f->bool_value;
}

Status RunCommand(Command& cmd, const std::vector<std::string>& args) {
  auto positional = cmd.Flags().Parse(args);
  RETURN_IF_ERROR(positional);
  // Checked before the argument rule, so "analyze --help" works without a path. A parse error
  // still comes first.
  if (FlagOn(cmd, "help")) {
    cmd.Out() << HelpText(cmd);
    return Ok();
  }
  // Without a Version text, a flag named "version" is the command's own and is left to its Run.
  if (!cmd.Version.empty() && FlagOn(cmd, "version")) {
    cmd.Out() << cmd.Name() << " version " << cmd.Version << "\n";
    return Ok();
  }
  if (!cmd.Runnable()) {
    cmd.Out() << HelpText(cmd);
    return Ok();
  }
  if (cmd.Args) {
    if (auto st = cmd.Args(cmd, *positional); !st) return st;
  }
  return cmd.Run(cmd, *positional);
}

}  // namespace

Status Execute(Command& root, const std::vector<std::string>& args, const Context& ctx) {
  AddDefaults(root);
  Found found = FindCommand(root, args);
  Command& cmd = *found.cmd;
  if (found.error) {
    cmd.Err() << "Error: " << VisibleLines(found.error->Message()) << "\n";
    cmd.Err() << "Run '" << cmd.CommandPath() << " --help' for usage.\n";
    return Fail(*found.error);
  }
  // Set on the chosen command and its ancestors only, before Run can ask for it; other branches
  // keep the context they had.
  for (Command* c = &cmd; c != nullptr; c = c->Parent()) Internals::SetCtx(*c, ctx);
  auto st = RunCommand(cmd, found.rest);
  // A cancelled run (Ctrl-C) ends quietly; its caller knows why.
  if (!st && !ctx.Done() && st.error().As<ExitStatus>() == nullptr)
    cmd.Err() << "Error: " << VisibleLines(st.error().Message()) << "\n";
  return st;
}

}  // namespace kestrova::platform::cli
