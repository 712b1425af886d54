/*
 * Builds and runs a tree of commands: each Command owns its children and a FlagSet, and points
 * back at its parent. Execute first adds the default commands and flags, then walks the words down
 * to the deepest matching command, gives it and its ancestors the context, parses the remaining
 * words with that command's flags and calls its Run. Adding the defaults has to come first,
 * because the walk uses the known flags to tell a flag's value from a command name. Help texts,
 * suggestions and the bash, zsh and fish completion scripts are all produced from the same tree,
 * so they follow whatever commands and flags it holds when they are asked for.
 */
#include "platform/cli.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "platform/gofmt.h"

namespace kestrova::platform::cli {

// Access to the parts of Command that only the framework touches.
struct Internals {
  static bool IsHelpCommand(const Command& c) { return c.is_help_command_; }
  static void MarkHelp(Command& c) { c.is_help_command_ = true; }
  static void SetCtx(Command& c, const Context& ctx) { c.ctx_ = ctx; }
};

namespace {

// Works on ASCII letters only and ignores the locale; bytes of 0x80 and above pass through
// unchanged, so comparisons built on it do not fold accented letters.
char LowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Underscores may only separate digits (a base prefix counts as a digit).
bool UnderscoreOK(std::string_view s) {
  // The kind of the last character seen: '^' nothing yet, '0' a digit or base prefix, '_' an
  // underscore, '!' anything else. An underscore needs '0' before it and a digit after it, so
  // "1_000" and "0x_1F" pass while "_1", "1__0" and "1_" fail.
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    const char p = LowerASCII(s[1]);
    if (p == 'b' || p == 'o' || p == 'x') {
      i = 2;
      saw = '0';
      hex = p == 'x';
    }
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    const char l = LowerASCII(c);
    if ((c >= '0' && c <= '9') || (hex && l >= 'a' && l <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Gives messages of the form: strconv.ParseInt: parsing "12x": invalid syntax. The input is the
// text as the user typed it, sign included, not the part left after the sign and prefix were
// removed.
Error NumError(std::string_view func, std::string_view input, std::string_view what) {
  std::string msg = "strconv.";
  msg += func;
  msg += ": parsing ";
  msg += Quote(input);
  msg += ": ";
  msg += what;
  return Error(std::move(msg));
}

enum class UintStatus { Ok, Syntax, Range };

// Magnitude with automatic base; the caller has removed the sign.
UintStatus ParseMagnitude(std::string_view s, uint64_t& out) {
  // An empty magnitude is what a lone "+" or "-" leaves behind, and it counts as bad syntax, not
  // as zero.
  if (s.empty()) return UintStatus::Syntax;
  const std::string_view whole = s;
  unsigned base = 10;
  if (s[0] == '0') {
    // A prefix letter counts only with at least one character after it. "0x" alone therefore falls
    // to the octal branch, where 'x' is no valid digit and the result is Syntax. A plain leading
    // zero means octal: "010" is 8, "08" is Syntax, and "0" leaves nothing to read and stays 0.
    const char p = s.size() >= 3 ? LowerASCII(s[1]) : '\0';
    if (p == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (p == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (p == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  // The smallest n for which n * base no longer fits in 64 bits. For base 10 it is
  // 1844674407370955162, since ten times 1844674407370955161 still fits.
  const uint64_t cutoff = max / base + 1;
  uint64_t n = 0;
  bool underscores = false;
  for (const char c : s) {
    unsigned d;
    const char l = LowerASCII(c);
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (l >= 'a' && l <= 'z') {
      d = static_cast<unsigned>(l - 'a') + 10;
    } else {
      return UintStatus::Syntax;
    }
    // Letters up to 'z' got values from 10 to 35 above, so this one test refuses both "9" in octal
    // and "g" in hexadecimal.
    if (d >= base) return UintStatus::Syntax;
    if (n >= cutoff) return UintStatus::Range;
    n *= base;
    // The product fits, but adding the digit may still wrap. 18446744073709551616 reaches here
    // with n = 18446744073709551610 and d = 6; the sum wraps to 0, which is less than n, so it is
    // a Range error.
    const uint64_t n1 = n + d;
    if (n1 < n) return UintStatus::Range;
    n = n1;
  }
  // The loop merely skips underscores; their placement is checked here against the whole text,
  // because the check has to see the base prefix that was cut from s. A number that overflows has
  // already returned Range by now, wherever its underscores stand.
  if (underscores && !UnderscoreOK(whole)) return UintStatus::Syntax;
  out = n;
  return UintStatus::Ok;
}

// Go's %q of a single byte taken as a rune: 'x', '\'', '\n', '\x01', 'é'.
std::string QuoteRuneByte(unsigned char c) {
  std::string r = "'";
  switch (c) {
    case '\a': r += "\\a"; break;
    case '\b': r += "\\b"; break;
    case '\f': r += "\\f"; break;
    case '\n': r += "\\n"; break;
    case '\r': r += "\\r"; break;
    case '\t': r += "\\t"; break;
    case '\v': r += "\\v"; break;
    case '\'': r += "\\'"; break;
    case '\\': r += "\\\\"; break;
    default: {
      char buf[8];
      if (c < 0x20 || c == 0x7F) {
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        r += buf;
      } else if (c < 0x80) {
        r += static_cast<char>(c);
      } else if (c < 0xA0 || c == 0xAD) {
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        r += buf;
      } else {
        // Encodes the byte as a two-byte UTF-8 sequence, reading it as the code point of the same
        // value: 0xE9 becomes 0xC3 0xA9.
        r += static_cast<char>(0xC0 | (c >> 6));
        r += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
  }
  r += '\'';
  return r;
}

// For mistakes in how the program defines its commands and flags, which no user input can cause.
// It ends the process, so callers need no error path after it.
[[noreturn]] void ProgrammerError(const std::string& what) {
  std::fputs(("kestrova: command definition error: " + what + "\n").c_str(), stderr);
  std::abort();
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Levenshtein distance with two rows instead of a full table. While row i is filled, prev[j] is
// the distance between the first i-1 characters of a and the first j of b. Two swapped neighbours
// cost 2: "anaylze" and "analyze" are 2 apart.
std::size_t EditDistanceIgnoringCase(std::string_view a, std::string_view b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = LowerASCII(a[i - 1]) == LowerASCII(b[j - 1]) ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    // The finished row becomes prev for the next round, which is why the result is read from prev
    // after the loop. With an empty a the loop never runs and the starting row gives b.size().
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// Returns borrowed pointers into the tree; they last as long as the commands themselves. Listings
// and scripts get their name order from here, while the children keep the order in which they were
// added.
std::vector<const Command*> SortedChildren(const Command& cmd) {
  std::vector<const Command*> out;
  for (const auto& c : cmd.Commands()) out.push_back(c.get());
  std::stable_sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

// A command worth offering to the user: it does something or leads somewhere.
bool IsAvailable(const Command& c) {
  // Otherwise the search goes down the tree, so a group is offered only if some command below it
  // can run. A command with neither Run nor such a descendant is left out of usage, suggestions
  // and completions, though FindChild still finds it.
  if (c.Runnable()) return true;
  return std::any_of(c.Commands().begin(), c.Commands().end(), [](const auto& k) { return IsAvailable(*k); });
}

bool HasAvailableSubCommands(const Command& c) {
  return std::any_of(c.Commands().begin(), c.Commands().end(), [](const auto& k) { return IsAvailable(*k); });
}

// An exact, case-sensitive match on the first word of Use. Near misses are the business of
// SuggestionsFor.
Command* FindChild(Command& cmd, std::string_view name) {
  for (const auto& c : cmd.Commands()) {
    if (c->Name() == name) return c.get();
  }
  return nullptr;
}

// Index of the first argument that is neither a flag nor a flag's value, judged by cmd's flags.
// A flag this command does not know is taken to consume the next word, so a sub-command's own
// flags may come before its name ("--period 3 analyze .").
std::optional<std::size_t> FirstNonFlagArg(const Command& cmd, const std::vector<std::string>& args) {
  // These rules have to agree with FlagSet::Parse about which flags take the next word. If they
  // differed, the walk could take a flag's value for a command name, or the reverse.
  const FlagSet& flags = cmd.Flags();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") return std::nullopt;
    // A lone "-" or an empty string counts as a word here, just as Parse treats both as
    // positional.
    if (a.size() < 2 || a[0] != '-') return i;
    if (a.find('=') != std::string::npos) continue;
    const Flag* f = nullptr;
    if (a[1] == '-') {
      f = flags.Lookup(std::string_view(a).substr(2));
    } else if (a.size() == 2) {
      f = flags.LookupShorthand(a[1]);
    } else {
      continue;  // a group of one-letter flags carries any value inline
    }
    // Skips the value as well. For "--period 3 analyze ." at a command without a period flag, i
    // moves from 0 past "3" and the next round returns 2, the index of "analyze". A known Bool
    // takes no value, so "--help analyze" returns 1.
    if (f == nullptr || f->kind != Flag::Kind::Bool) ++i;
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

// Accepts one optional sign and then the bases and underscores of ParseMagnitude. A second sign,
// as in "+-5", is refused there because '-' is not a digit.
Result<int64_t> ParseInt64(std::string_view s) {
  constexpr std::string_view kFunc = "ParseInt";
  if (s.empty()) return std::unexpected(NumError(kFunc, s, "invalid syntax"));
  std::string_view digits = s;
  bool neg = false;
  if (digits[0] == '+') {
    digits.remove_prefix(1);
  } else if (digits[0] == '-') {
    neg = true;
    digits.remove_prefix(1);
  }
  uint64_t mag = 0;
  switch (ParseMagnitude(digits, mag)) {
    case UintStatus::Syntax:
      return std::unexpected(NumError(kFunc, s, "invalid syntax"));
    case UintStatus::Range:
      return std::unexpected(NumError(kFunc, s, "value out of range"));
    case UintStatus::Ok:
      break;
  }
  // 2^63 is one more than the largest int64_t and exactly the magnitude of the smallest, so it is
  // allowed with a minus sign and refused without one.
  constexpr uint64_t cutoff = uint64_t{1} << 63;
  if (!neg && mag >= cutoff) return std::unexpected(NumError(kFunc, s, "value out of range"));
  if (neg && mag > cutoff) return std::unexpected(NumError(kFunc, s, "value out of range"));
  // The smallest value is returned directly: converting 2^63 to int64_t and then negating it would
  // overflow, which is undefined behaviour.
  if (neg) return mag == cutoff ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(mag);
  return static_cast<int64_t>(mag);
}

// Takes just these spellings. Mixed case such as "tRUE" and words such as "yes" are errors.
Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return std::unexpected(NumError("ParseBool", s, "invalid syntax"));
}

// ---- Flag / FlagSet ----

std::string Flag::DisplayName() const {
  if (shorthand != 0) return std::string("-") + shorthand + ", --" + name;
  return "--" + name;
}

// Parses before it stores, so a bad value leaves both the old value and the changed mark as they
// were. The value goes into the same cell whose address Int64, String or Bool returned, which is
// how the program sees the result.
Status Flag::Set(std::string_view value) {
  auto invalid = [&](const Error& cause) {
    return Fail("invalid argument " + Quote(value) + " for " + Quote(DisplayName()) + " flag: " + cause.Message());
  };
  switch (kind) {
    case Kind::Int64: {
      auto v = ParseInt64(value);
      if (!v) return invalid(v.error());
      *int_value = *v;
      break;
    }
    case Kind::Bool: {
      auto v = ParseBool(value);
      if (!v) return invalid(v.error());
      *bool_value = *v;
      break;
    }
    case Kind::String:
      *string_value = std::string(value);
      break;
  }
  changed = true;
  return Ok();
}

// Returns a flag that has no value cell yet: the caller must create the one that fits the kind
// before Set is used. A leading dash or an '=' in the name is refused because Parse could never
// match it, as it splits at '=' and rejects a third dash.
Flag& FlagSet::add(const std::string& name, char shorthand, Flag::Kind kind, std::string def, const std::string& usage) {
  if (name.empty() || name[0] == '-' || name.find('=') != std::string::npos) ProgrammerError("bad flag name " + name);
  if (Lookup(name) != nullptr) ProgrammerError("flag redefined: " + name);
  if (shorthand != 0 && LookupShorthand(shorthand) != nullptr) {
    ProgrammerError(std::string("shorthand redefined: ") + shorthand);
  }
  // Each flag lives in its own allocation, so references and pointers to it stay valid when flags_
  // grows.
  auto f = std::make_unique<Flag>();
  f->name = name;
  f->shorthand = shorthand;
  f->usage = usage;
  f->kind = kind;
  f->def_value = std::move(def);
  flags_.push_back(std::move(f));
  return *flags_.back();
}

// The returned pointer belongs to the flag and lives as long as it does. It holds the default
// until a Parse meets the flag, so it should be read after parsing. The default is also kept as
// text for Usages.
int64_t* FlagSet::Int64(const std::string& name, int64_t def, const std::string& usage) {
  Flag& f = add(name, 0, Flag::Kind::Int64, std::to_string(def), usage);
  f.int_value = std::make_unique<int64_t>(def);
  return f.int_value.get();
}

std::string* FlagSet::String(const std::string& name, const std::string& def, const std::string& usage) {
  Flag& f = add(name, 0, Flag::Kind::String, def, usage);
  f.string_value = std::make_unique<std::string>(def);
  return f.string_value.get();
}

bool* FlagSet::Bool(const std::string& name, char shorthand, bool def, const std::string& usage) {
  Flag& f = add(name, shorthand, Flag::Kind::Bool, def ? "true" : "false", usage);
  f.bool_value = std::make_unique<bool>(def);
  return f.bool_value.get();
}

const Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

Flag* FlagSet::Lookup(std::string_view name) {
  return const_cast<Flag*>(static_cast<const FlagSet*>(this)->Lookup(name));
}

const Flag* FlagSet::LookupShorthand(char c) const {
  // Flags without a letter store 0, so without this test looking up 0 would return the first of
  // them.
  if (c == 0) return nullptr;
  for (const auto& f : flags_) {
    if (f->shorthand == c) return f.get();
  }
  return nullptr;
}

Flag* FlagSet::LookupShorthand(char c) {
  return const_cast<Flag*>(static_cast<const FlagSet*>(this)->LookupShorthand(c));
}

// True when the last Parse met the flag, even if the value given equals the default. An unknown
// name gives false.
bool FlagSet::Changed(std::string_view name) const {
  const Flag* f = Lookup(name);
  return f != nullptr && f->changed;
}

std::vector<const Flag*> FlagSet::Sorted() const {
  std::vector<const Flag*> out;
  for (const auto& f : flags_) out.push_back(f.get());
  std::sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return out;
}

// Returns the words that are not flags, in order; flags and words may be mixed. The first error
// ends the parse, and flags set before it keep their new values.
Result<std::vector<std::string>> FlagSet::Parse(const std::vector<std::string>& args) {
  // Clears only the marks. The values are not put back to their defaults, so a second Parse starts
  // from what the first one left.
  for (auto& f : flags_) f->changed = false;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
      continue;
    }
    if (a == "--") {
      // Everything after "--" is taken as it stands, dashes included; the "--" itself is dropped.
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (a[1] == '-') {
      std::string_view body = std::string_view(a).substr(2);
      if (body.empty() || body[0] == '-' || body[0] == '=') return std::unexpected(Error("bad flag syntax: " + a));
      const std::size_t eq = body.find('=');
      const std::string_view name = body.substr(0, eq);
      Flag* f = Lookup(name);
      if (f == nullptr) return std::unexpected(Error("unknown flag: --" + std::string(name)));
      std::string value;
      // An inline value comes first, so "--name=" gives an empty string and "--help=false" works
      // for a Bool. A Bool without '=' never takes the next word: "--help false" leaves "false"
      // positional. Other kinds take the next word whatever it looks like, even one that starts
      // with a dash.
      if (eq != std::string_view::npos) {
        value = std::string(body.substr(eq + 1));
      } else if (f->kind == Flag::Kind::Bool) {
        value = "true";
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return std::unexpected(Error("flag needs an argument: " + a));
      }
      if (auto st = f->Set(value); !st) return std::unexpected(st.error());
      continue;
    }
    // A group of one-letter flags: -hv, -p5, -p=5, -p 5.
    std::string_view shorthands = std::string_view(a).substr(1);
    // Each round removes one letter, or empties the view when the rest was used as a value. "-hv"
    // sets h and then v if both are Bool. "-h5" with a Bool h sets h and then fails on '5', and
    // the message shows only the part not yet read: in -5.
    while (!shorthands.empty()) {
      const char c = shorthands[0];
      Flag* f = LookupShorthand(c);
      if (f == nullptr) {
        return std::unexpected(Error("unknown shorthand flag: " + QuoteRuneByte(static_cast<unsigned char>(c)) +
                                     " in -" + std::string(shorthands)));
      }
      std::string value;
      // Tested before the kind, so that a Bool can also be given a value, as in "-h=false". It
      // ends the group.
      if (shorthands.size() > 1 && shorthands[1] == '=') {
        value = std::string(shorthands.substr(2));
        shorthands = {};
      } else if (f->kind == Flag::Kind::Bool) {
        value = "true";
        shorthands.remove_prefix(1);
      } else if (shorthands.size() > 1) {
        value = std::string(shorthands.substr(1));
        shorthands = {};
      } else if (i + 1 < args.size()) {
        value = args[++i];
        shorthands = {};
      } else {
        return std::unexpected(Error("flag needs an argument: " + QuoteRuneByte(static_cast<unsigned char>(c)) +
                                     " in -" + std::string(shorthands)));
      }
      if (auto st = f->Set(value); !st) return std::unexpected(st.error());
    }
  }
  return positional;
}

std::string FlagSet::Usages() const {
  struct Line {
    std::string head, tail;
  };
  // Two passes: the first builds the left parts and finds the widest, the second pads them to it
  // plus three spaces. Both forms of the left part put eight characters before the name, so long
  // names line up with or without a letter.
  std::vector<Line> lines;
  std::size_t width = 0;
  for (const Flag* f : Sorted()) {
    Line l;
    l.head = f->shorthand != 0 ? std::string("  -") + f->shorthand + ", --" + f->name : "      --" + f->name;
    if (f->kind == Flag::Kind::Int64) l.head += " int";
    if (f->kind == Flag::Kind::String) l.head += " string";
    width = std::max(width, l.head.size());
    l.tail = f->usage;
    // Defaults of 0, false and the empty string are not printed. The test works on the default's
    // text, so it depends on Int64 and Bool storing exactly these spellings.
    const bool zero = (f->kind == Flag::Kind::Int64 && f->def_value == "0") ||
                      (f->kind == Flag::Kind::Bool && f->def_value == "false") ||
                      (f->kind == Flag::Kind::String && f->def_value.empty());
    if (!zero) {
      l.tail += " (default " + (f->kind == Flag::Kind::String ? Quote(f->def_value) : f->def_value) + ")";
    }
    lines.push_back(std::move(l));
  }
  std::string out;
  for (const auto& l : lines) {
    out += l.head;
    out.append(width - l.head.size() + 3, ' ');
    out += l.tail;
    out += '\n';
  }
  return out;
}

// ---- argument rules ----

ArgsRule ExactArgs(int n) {
  return [n](const std::vector<std::string>& args) -> Status {
    if (args.size() != static_cast<std::size_t>(n)) {
      return Fail("accepts " + std::to_string(n) + " arg(s), received " + std::to_string(args.size()));
    }
    return Ok();
  };
}

// ---- Command ----

Command::Command() = default;
Command::~Command() = default;

// Takes ownership of the child and gives it a raw pointer back, so the parent must stay at its
// address while it has children. Names must be unique among siblings because FindChild returns the
// first match.
void Command::AddCommand(std::unique_ptr<Command> child) {
  if (!child || child.get() == this) ProgrammerError("bad child command");
  if (FindChild(*this, child->Name()) != nullptr) ProgrammerError("command added twice: " + child->Name());
  child->parent_ = this;
  children_.push_back(std::move(child));
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

// The first word of Use; a Use without a space is taken whole. "help [command]" is named "help".
std::string Command::Name() const {
  const std::size_t sp = Use.find(' ');
  return Use.substr(0, sp);
}

// The names from the root down, joined by spaces, such as "kestrova completion bash". The
// completion scripts rebuild this same string from the typed words and compare against it, so the
// form matters beyond messages.
std::string Command::CommandPath() const {
  if (parent_ == nullptr) return Name();
  return parent_->CommandPath() + " " + Name();
}

std::string Command::UseLine() const {
  std::string line = parent_ == nullptr ? Use : parent_->CommandPath() + " " + Use;
  if (!flags_.Sorted().empty() && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

const kestrova::Context& Command::Ctx() const { return ctx_; }

// The nearest stream set on this command or an ancestor, so setting one on the root redirects the
// whole tree. Err follows the same rule with its own stream.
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

std::string Command::UsageText() const {
  std::string out = "Usage:";
  const bool subs = HasAvailableSubCommands(*this);
  if (Runnable()) out += "\n  " + UseLine();
  if (subs) out += "\n  " + CommandPath() + " [command]";
  if (subs) {
    out += "\n\nAvailable Commands:";
    const auto kids = SortedChildren(*this);
    // The name column is at least 11 wide and grows with longer names. The names of commands that
    // are then skipped count towards it too.
    std::size_t width = 11;
    for (const Command* k : kids) width = std::max(width, k->Name().size());
    for (const Command* k : kids) {
      if (!IsAvailable(*k)) continue;
      std::string name = k->Name();
      name.resize(width, ' ');
      out += "\n  " + name + " " + k->Short;
    }
  }
  // Usages ends in a newline, which is trimmed so that exactly one blank line follows the flags.
  if (!flags_.Sorted().empty()) out += "\n\nFlags:\n" + TrimRight(flags_.Usages());
  if (subs) out += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  out += "\n";
  return out;
}

std::string Command::HelpText() const {
  std::string out;
  const std::string text = TrimRight(Long.empty() ? Short : Long);
  if (!text.empty()) out = text + "\n\n";
  // A command that neither runs nor has children has no usage to show, so its help is its
  // description alone.
  if (Runnable() || !children_.empty()) out += UsageText();
  return out;
}

std::vector<std::string> SuggestionsFor(const Command& cmd, std::string_view typed) {
  std::vector<std::string> out;
  const std::string lower_typed = ToLowerASCII(typed);
  for (const Command* k : SortedChildren(cmd)) {
    if (!IsAvailable(*k) || Internals::IsHelpCommand(*k)) continue;
    const std::string name = k->Name();
    // The prefix test catches words cut short, which the distance misses: "comp" is 6 edits from
    // "completion" but starts it. An empty word is a prefix of every name and so brings up all the
    // commands that pass the test above.
    if (EditDistanceIgnoringCase(typed, name) <= 2 || ToLowerASCII(name).starts_with(lower_typed)) out.push_back(name);
  }
  return out;
}

namespace {
// The command whose arguments are being checked; lets NoArgs name it in its message.
thread_local const Command* validating = nullptr;
}  // namespace

// Words the extra argument as an unknown command, since a word reaching a command without
// arguments is most likely a mistyped sub-command. Outside RunCommand no command is being checked
// and the message leaves out the "for" part.
ArgsRule NoArgs() {
  return [](const std::vector<std::string>& args) -> Status {
    if (args.empty()) return Ok();
    std::string msg = "unknown command " + Quote(args[0]);
    if (validating != nullptr) msg += " for " + Quote(validating->CommandPath());
    return Fail(std::move(msg));
  };
}

// ---- defaults: help flag, version flag, help and completion commands ----

namespace {

// Goes through the whole tree. A flag the program defined under the same name is kept, and a
// letter already in use is left alone, so the default flag then has only its long form. These
// checks also make a second call harmless.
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
  help->Run = [](Command& self, const std::vector<std::string>& args) -> Status {
    // Starts from the root, not from the help command, and goes one level down for each word:
    // "help completion bash" prints the help of the bash command. Without words it prints the
    // root's help.
    Command* target = &self.Root();
    for (const auto& word : args) {
      Command* next = FindChild(*target, word);
      if (next == nullptr) return Fail(UnknownCommandMessage(*target, word));
      target = next;
    }
    self.Out() << target->HelpText();
    return Ok();
  };
  // The mark, not the name, is what SuggestionsFor and the completion scripts look at, so a help
  // command supplied by the program gets no special treatment.
  Internals::MarkHelp(*help);
  return help;
}

std::unique_ptr<Command> NewShellCommand(const std::string& shell, const std::string& long_help,
                                         std::string (*generate)(Command&)) {
  auto cmd = std::make_unique<Command>();
  cmd->Use = shell;
  cmd->Short = "Generate the autocompletion script for " + shell;
  cmd->Long = long_help;
  cmd->Args = NoArgs();
  // The script is made when the command runs, from the root of the tree at that time, so it
  // includes the default commands and flags added by Execute.
  cmd->Run = [generate](Command& self, const std::vector<std::string>&) -> Status {
    self.Out() << generate(self.Root());
    return Ok();
  };
  return cmd;
}

std::unique_ptr<Command> NewCompletionCommand(const std::string& root) {
  // Gets neither Run nor Args on purpose of the walk: "completion" alone prints its help in
  // RunCommand, and "completion foo" is reported by FindCommand as an unknown command.
  auto cmd = std::make_unique<Command>();
  cmd->Use = "completion";
  cmd->Short = "Generate the autocompletion script for the specified shell";
  cmd->Long = "Generate the autocompletion script for " + root +
              " for the specified shell.\nSee each sub-command's help for details on how to use the generated script.";
  // The three shells differ only in how a script is loaded now and for every new session.
  auto shellHelp = [&](const std::string& shell, const std::string& loadNow, const std::string& persist) {
    return "Generate the autocompletion script for the " + shell + " shell.\n\n" +
           "To load completions in your current shell session:\n\n\t" + loadNow + "\n\n" +
           "To load completions for every new session, execute once:\n\n\t" + persist + "\n\n" +
           "You will need to start a new shell for this setup to take effect.";
  };
  cmd->AddCommand(NewShellCommand(
      "bash",
      shellHelp("bash", "source <(" + root + " completion bash)",
                root + " completion bash > /etc/bash_completion.d/" + root),
      &BashCompletion));
  cmd->AddCommand(NewShellCommand(
      "zsh",
      shellHelp("zsh", "source <(" + root + " completion zsh)", root + " completion zsh > \"${fpath[1]}/_" + root + "\""),
      &ZshCompletion));
  cmd->AddCommand(NewShellCommand(
      "fish",
      shellHelp("fish", root + " completion fish | source",
                root + " completion fish > ~/.config/fish/completions/" + root + ".fish"),
      &FishCompletion));
  return cmd;
}

void AddDefaults(Command& root) {
  // A program without sub-commands gets neither command, so there "help" stays an ordinary
  // argument. The flags are added last so that the commands created here receive their help flag
  // as well.
  if (!root.Commands().empty()) {
    if (FindChild(root, "help") == nullptr) root.AddCommand(NewHelpCommand(root.Name()));
    if (FindChild(root, "completion") == nullptr) root.AddCommand(NewCompletionCommand(root.Name()));
  }
  AddDefaultFlags(root);
}

// The command is set even when there is an error, so that Execute can name it in the hint. In that
// case rest is empty.
struct Found {
  Command* cmd;  // the deepest command reached
  std::vector<std::string> rest;
  std::optional<Error> error;  // a word that names no sub-command
};

// Walks down the tree along the leading non-flag words that name sub-commands.
Found FindCommand(Command& root, std::vector<std::string> args) {
  Command* cur = &root;
  while (true) {
    // Judged anew at each level with that command's own flags, since a flag unknown to the parent
    // may be a known Bool further down.
    const auto idx = FirstNonFlagArg(*cur, args);
    if (!idx) break;
    Command* next = FindChild(*cur, args[*idx]);
    if (next == nullptr) {
      // A command that groups others and states no argument rule takes no words of its own.
      if (!cur->Commands().empty() && !cur->Args) return Found{cur, {}, Error(UnknownCommandMessage(*cur, args[*idx]))};
      break;
    }
    // Removes only the command's name; flags before it stay and are parsed by the command finally
    // reached. "--period 3 analyze ." becomes "--period 3 ." for analyze. Flags are not inherited,
    // so one that only the root defines is unknown to a sub-command.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(*idx));
    cur = next;
  }
  return Found{cur, std::move(args), std::nullopt};
}

Status RunCommand(Command& cmd, const std::vector<std::string>& args) {
  // Flags are parsed before help is considered, so an unknown flag is an error even next to
  // --help. Help then comes before version, and both before the argument rule, so "--help" works
  // with a wrong number of arguments.
  auto positional = cmd.Flags().Parse(args);
  if (!positional) return std::unexpected(positional.error());
  // The value is read through bool_value, so a program that defines its own "help" or "version"
  // flag has to make it a Bool.
  if (const Flag* h = cmd.Flags().Lookup("help"); h != nullptr && *h->bool_value) {
    cmd.Out() << cmd.HelpText();
    return Ok();
  }
  if (!cmd.Version.empty()) {
    if (const Flag* v = cmd.Flags().Lookup("version"); v != nullptr && *v->bool_value) {
      cmd.Out() << cmd.Name() << " version " << cmd.Version << "\n";
      return Ok();
    }
  }
  if (!cmd.Runnable()) {
    cmd.Out() << cmd.HelpText();
    return Ok();
  }
  if (cmd.Args) {
    // An argument rule receives only the words, so the command is passed to NoArgs through this
    // thread-local. It is cleared right after the call, so a rule called elsewhere does not name a
    // command from an earlier run.
    validating = &cmd;
    auto st = cmd.Args(*positional);
    validating = nullptr;
    if (!st) return st;
  }
  return cmd.Run(cmd, *positional);
}

}  // namespace

// Prints the error itself and also returns it, so a caller that prints the returned status shows
// the message twice. May be called again on the same tree: the defaults are not added twice, but
// flag values from the earlier run remain.
kestrova::Status Execute(Command& root, const std::vector<std::string>& args, const kestrova::Context& ctx) {
  AddDefaults(root);
  Found found = FindCommand(root, args);
  Command& cmd = *found.cmd;
  if (found.error) {
    cmd.Err() << "Error: " << found.error->Message() << "\n";
    cmd.Err() << "Run '" << cmd.CommandPath() << " --help' for usage.\n";
    return std::unexpected(*found.error);
  }
  // Has to happen before the command runs, because Run reads the context through Ctx. The
  // ancestors get it too; commands off this path keep the one they had.
  for (Command* c = &cmd; c != nullptr; c = c->Parent()) Internals::SetCtx(*c, ctx);
  auto st = RunCommand(cmd, found.rest);
  if (!st) cmd.Err() << "Error: " << st.error().Message() << "\n";
  return st;
}

// ---- completion scripts ----
//
// Each script walks the words typed so far along known sub-command names to find the command
// being completed, then offers that command's sub-commands or, after a dash, its flags. All names
// come from the tree, so the scripts are static text.

namespace {

struct CompletionNode {
  std::string path;  // "kestrova analyze"
  const Command* cmd;
  std::vector<const Command*> children;  // what may follow as a word
};

// Lists the root first and each command before its descendants, leaving out what IsAvailable
// rejects. The node of the help command holds the root's children, so "kestrova help" offers
// topics although it has no sub-commands.
std::vector<CompletionNode> CompletionNodes(const Command& root) {
  std::vector<CompletionNode> out;
  std::function<void(const Command&)> walk = [&](const Command& c) {
    CompletionNode n{c.CommandPath(), &c, {}};
    // The help command completes the names it can explain.
    const Command& source = Internals::IsHelpCommand(c) ? root : c;
    for (const Command* k : SortedChildren(source)) {
      if (IsAvailable(*k)) n.children.push_back(k);
    }
    out.push_back(std::move(n));
    for (const Command* k : SortedChildren(c)) {
      if (IsAvailable(*k)) walk(*k);
    }
  };
  walk(root);
  return out;
}

std::vector<std::string> FlagWords(const Command& c) {
  std::vector<std::string> words;
  for (const Flag* f : c.Flags().Sorted()) {
    words.push_back("--" + f->name);
    if (f->shorthand != 0) words.push_back(std::string("-") + f->shorthand);
  }
  return words;
}

// POSIX shells (bash, zsh): single quotes, with ' written as '\''.
std::string ShQuote(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// fish: single quotes, with \ and ' escaped by a backslash.
std::string FishQuote(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

// A usable shell function name: letters, digits and underscores.
std::string Ident(std::string_view s) {
  std::string out;
  for (const char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    out += ok ? c : '_';
  }
  return out;
}

std::string Join(const std::vector<std::string>& words, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += sep;
    out += words[i];
  }
  return out;
}

// Descriptions are shown on one line.
std::string OneLine(std::string_view s) {
  std::string out;
  for (const char c : s) out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  return out;
}

// Every "parent child" pair a typed word can step along, quoted for a case pattern.
std::vector<std::string> StepPatterns(const std::vector<CompletionNode>& nodes, std::string (*quote)(std::string_view)) {
  std::vector<std::string> out;
  for (const auto& n : nodes) {
    if (Internals::IsHelpCommand(*n.cmd)) continue;  // help's words are topics, not steps
    for (const Command* k : n.children) out.push_back(quote(n.path + " " + k->Name()));
  }
  return out;
}

}  // namespace

std::string BashCompletion(Command& root) {
  const std::string name = root.Name();
  const std::string fn = "_" + Ident(name);
  // In the shell, "kestrova completion b" runs the loop for "completion" only, which moves
  // cmd_path to "kestrova completion"; the word under the cursor is then matched against bash,
  // fish and zsh. Words that form no known step, such as flags and their values, leave cmd_path as
  // it is.
  const auto nodes = CompletionNodes(root);
  const auto steps = StepPatterns(nodes, &ShQuote);
  std::ostringstream s;
  s << "# bash completion for " << name << "\n"
    << "# Generated by \"" << name << " completion bash\".\n\n"
    << fn << "()\n{\n"
    << "    local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
    << "    local cmd_path=" << ShQuote(name) << "\n"
    << "    local i word\n"
    << "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
    << "        word=\"${COMP_WORDS[i]}\"\n";
  // Without sub-commands there are no patterns, and a case arm with an empty pattern would be a
  // syntax error in the generated script.
  if (!steps.empty()) {
    s << "        case \"${cmd_path} ${word}\" in\n"
      << "            " << Join(steps, "|") << ")\n"
      << "                cmd_path=\"${cmd_path} ${word}\"\n"
      << "                ;;\n"
      << "        esac\n";
  }
  s << "    done\n\n"
    << "    local commands=\"\" flags=\"\"\n"
    << "    case \"${cmd_path}\" in\n";
  for (const auto& n : nodes) {
    std::vector<std::string> names;
    for (const Command* k : n.children) names.push_back(k->Name());
    s << "        " << ShQuote(n.path) << ")\n"
      << "            commands=" << ShQuote(Join(names, " ")) << "\n"
      << "            flags=" << ShQuote(Join(FlagWords(*n.cmd), " ")) << "\n"
      << "            ;;\n";
  }
  // When nothing is put in COMPREPLY, the "-o default" in the last line makes bash fall back to
  // file names. That is what a command without sub-commands relies on for its arguments.
  s << "    esac\n\n"
    << "    COMPREPLY=()\n"
    << "    if [[ \"${cur}\" == -* ]]; then\n"
    << "        COMPREPLY=($(compgen -W \"${flags}\" -- \"${cur}\"))\n"
    << "    elif [[ -n \"${commands}\" ]]; then\n"
    << "        COMPREPLY=($(compgen -W \"${commands}\" -- \"${cur}\"))\n"
    << "    fi\n"
    << "}\n\n"
    << "complete -o default -F " << fn << " " << name << "\n";
  return s.str();
}

std::string ZshCompletion(Command& root) {
  const std::string name = root.Name();
  const std::string fn = "_" + Ident(name);
  const auto nodes = CompletionNodes(root);
  const auto steps = StepPatterns(nodes, &ShQuote);
  // _describe splits each entry at the first unescaped colon into word and description. Colons and
  // backslashes in the word are therefore escaped, while the description may hold colons as it is.
  auto item = [](std::string_view word, std::string_view desc) {
    std::string escaped;
    for (const char c : word) {
      if (c == ':' || c == '\\') escaped += '\\';
      escaped += c;
    }
    return ShQuote(escaped + ":" + OneLine(desc));
  };
  std::ostringstream s;
  // zsh numbers words from 1 and the first is the program itself, so the loop starts at 2 where
  // the bash script starts at 1.
  s << "#compdef " << name << "\n"
    << "# zsh completion for " << name << ". Generated by \"" << name << " completion zsh\".\n\n"
    << fn << "() {\n"
    << "  local cmd_path=" << ShQuote(name) << "\n"
    << "  local i\n"
    << "  for (( i = 2; i < CURRENT; i++ )); do\n";
  if (!steps.empty()) {
    s << "    case \"${cmd_path} ${words[i]}\" in\n"
      << "      " << Join(steps, "|") << ")\n"
      << "        cmd_path=\"${cmd_path} ${words[i]}\"\n"
      << "        ;;\n"
      << "    esac\n";
  }
  s << "  done\n\n"
    << "  local -a subcmds flagopts\n"
    << "  case \"${cmd_path}\" in\n";
  for (const auto& n : nodes) {
    std::vector<std::string> cmds, flags;
    for (const Command* k : n.children) cmds.push_back(item(k->Name(), k->Short));
    for (const Flag* f : n.cmd->Flags().Sorted()) {
      flags.push_back(item("--" + f->name, f->usage));
      if (f->shorthand != 0) flags.push_back(item(std::string("-") + f->shorthand, f->usage));
    }
    s << "    " << ShQuote(n.path) << ")\n"
      << "      subcmds=(" << Join(cmds, " ") << ")\n"
      << "      flagopts=(" << Join(flags, " ") << ")\n"
      << "      ;;\n";
  }
  // The end of the script serves both ways of loading it. Autoloaded under the function's name,
  // the file runs as that function on first use and must call the real one at once; when sourced,
  // it only registers the function with compdef.
  s << "  esac\n\n"
    << "  if [[ \"${words[CURRENT]}\" == -* ]]; then\n"
    << "    _describe -t flags 'flag' flagopts\n"
    << "  elif (( ${#subcmds} )); then\n"
    << "    _describe -t commands 'command' subcmds\n"
    << "  else\n"
    << "    _files\n"
    << "  fi\n"
    << "}\n\n"
    << "if [[ \"${funcstack[1]}\" == \"" << fn << "\" ]]; then\n"
    << "  " << fn << " \"$@\"\n"
    << "else\n"
    << "  compdef " << fn << " " << name << "\n"
    << "fi\n";
  return s.str();
}

std::string FishCompletion(Command& root) {
  const std::string name = root.Name();
  const std::string prefix = "__" + Ident(name);
  const auto nodes = CompletionNodes(root);
  const auto steps = StepPatterns(nodes, &FishQuote);
  std::ostringstream s;
  // "commandline -opc" gives the finished words before the cursor, without the one being typed,
  // and the program's name is then dropped. The path is printed as one line, and fish splits
  // command output at newlines only, so the test in the _at function sees it as a single argument.
  s << "# fish completion for " << name << ". Generated by \"" << name << " completion fish\".\n\n"
    << "function " << prefix << "_cmd_path\n"
    << "    set -l tokens (commandline -opc)\n"
    << "    set -e tokens[1]\n"
    << "    set -l cmd_path " << FishQuote(name) << "\n"
    << "    for word in $tokens\n";
  if (!steps.empty()) {
    s << "        switch \"$cmd_path $word\"\n"
      << "            case " << Join(steps, " ") << "\n"
      << "                set cmd_path \"$cmd_path $word\"\n"
      << "        end\n";
  }
  s << "    end\n"
    << "    echo $cmd_path\n"
    << "end\n\n"
    << "function " << prefix << "_at\n"
    << "    test (" << prefix << "_cmd_path) = \"$argv[1]\"\n"
    << "end\n\n";
  for (const auto& n : nodes) {
    // Quoted twice: the path is one argument inside the condition, and the condition is itself one
    // argument of -n. For "kestrova completion" this yields '__kestrova_at \'kestrova
    // completion\''.
    const std::string cond = FishQuote(prefix + "_at " + FishQuote(n.path));
    const std::string head = "complete -c " + FishQuote(name) + " -n " + cond;
    // A command that groups others takes no file names.
    if (!n.cmd->Commands().empty()) s << head << " -f\n";
    for (const Command* k : n.children) {
      s << head << " -f -a " << FishQuote(k->Name()) << " -d " << FishQuote(OneLine(k->Short)) << "\n";
    }
    for (const Flag* f : n.cmd->Flags().Sorted()) {
      s << head << " -l " << FishQuote(f->name);
      if (f->shorthand != 0) s << " -s " << FishQuote(std::string(1, f->shorthand));
      // Tells fish that the flag needs a value, matching Parse, where every kind but Bool takes
      // one.
      if (f->kind != Flag::Kind::Bool) s << " -r";
      s << " -d " << FishQuote(OneLine(f->usage)) << "\n";
    }
  }
  return s.str();
}

}  // namespace kestrova::platform::cli
