#include "platform/help.h"

#include <algorithm>
#include <vector>

#include "platform/format.h"

namespace kestrova::platform::cli {

namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// One line per flag, its usage text starting in one column for all, the default shown unless it
// is the type's zero value.
std::string FlagUsages(const FlagSet& flags) {
  struct Line {
    std::string head, tail;
  };
  std::vector<Line> lines;
  std::size_t width = 0;
  for (const Flag* f : flags.Sorted()) {
    Line l;
    // The six spaces take the room of "  -h, ", so long names line up with or without a shorthand.
    l.head = f->shorthand != 0 ? std::string("  -") + f->shorthand + ", --" + f->name : "      --" + f->name;
    if (f->kind == Flag::Kind::Int64) l.head += " int";
    if (f->kind == Flag::Kind::String) l.head += " string";
    if (f->kind == Flag::Kind::StringArray) l.head += " stringArray";
    // The column is known only after every head has been measured, so the lines are put together
    // in a second loop.
    width = std::max(width, l.head.size());
    l.tail = f->usage;
    // Compares with the texts the FlagSet definers store, such as std::to_string(0) for an
    // integer.
    const bool zero = (f->kind == Flag::Kind::Int64 && f->def_value == "0") ||
                      (f->kind == Flag::Kind::Bool && f->def_value == "false") ||
                      (f->kind == Flag::Kind::String && f->def_value.empty()) || f->kind == Flag::Kind::StringArray;
    if (!zero) {
      l.tail += " (default " + (f->kind == Flag::Kind::String ? Quote(f->def_value) : f->def_value) + ")";
    }
    lines.push_back(std::move(l));
  }
  std::string out;
  for (const auto& l : lines) {
    out += l.head;
    // The widest head gets three spaces. With "  -h, --help" (12) and "      --period int" (18),
    // the first gets 9.
    out.append(width - l.head.size() + 3, ' ');
    out += l.tail;
    out += '\n';
  }
  return out;
}

}  // namespace

std::string UsageText(const Command& cmd) {
  std::string out = "Usage:";
  const auto kids = cmd.SortedCommands();
  // Sub-commands that are not available do not count, so a command with only such children shows
  // no command section.
  const bool subs = std::any_of(kids.begin(), kids.end(), [](const Command* k) { return k->Available(); });
  if (cmd.Runnable()) out += "\n  " + UseLine(cmd);
  if (subs) {
    out += "\n  " + cmd.CommandPath() + " [command]";
    out += "\n\nAvailable Commands:";
    std::size_t width = 11;
    // Measures the unavailable names as well, so the resize below can only pad a name, never cut
    // it.
    for (const Command* k : kids) width = std::max(width, k->Name().size());
    for (const Command* k : kids) {
      if (!k->Available()) continue;
      std::string name = k->Name();
      name.resize(width, ' ');
      out += "\n  " + name + " " + k->Short;
    }
  }
  if (!cmd.Flags().Sorted().empty()) out += "\n\nFlags:\n" + TrimRight(FlagUsages(cmd.Flags()));
  if (subs) out += "\n\nUse \"" + cmd.CommandPath() + " [command] --help\" for more information about a command.";
  out += "\n";
  return out;
}

// "kestrova analyze <path> [flags]".
std::string UseLine(const Command& cmd) {
  std::string line = cmd.Parent() == nullptr ? cmd.Use : cmd.Parent()->CommandPath() + " " + cmd.Use;
  // A Use text that already places "[flags]" itself keeps it there and gets no second one.
  if (!cmd.Flags().Sorted().empty() && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string HelpText(const Command& cmd) {
  std::string out;
  const std::string text = TrimRight(cmd.Long.empty() ? cmd.Short : cmd.Long);
  if (!text.empty()) out = text + "\n\n";
  // A command that neither runs nor has children gets just its description and footer.
  if (cmd.Runnable() || !cmd.Commands().empty()) out += UsageText(cmd);
  if (!cmd.Footer.empty()) out += "\n" + TrimRight(cmd.Footer) + "\n";
  return out;
}

}  // namespace kestrova::platform::cli
