/*
 * Turns the TOML text of a policy file into a checked Policy and writes a Policy back as TOML, a
 * hash or a Markdown table. Load picks the source and reads its bytes, and Parse lays the built-in
 * profile down first and then sets the file's keys over it, noting for each key where its value
 * came from. Both directions walk Sections() and Keys(), whose Field accessors give typed
 * references into the Policy, so the field's type picks the reader or writer and Kind picks the
 * checks. Faults carry a position in the file, and the earliest one becomes the error.
 */
#include "policy/policy_file.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

#include "history/scope.h"
#include "platform/digest.h"
#include "platform/fd.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/strings.h"
#include "policy/keys.h"

namespace kestrova::policy {

namespace {

// RE2's memory for one pattern of a policy: far above any sensible signature, far below harm.
constexpr int64_t kPatternMaxMem = 1 << 20;

// A fault at a place of the file.
struct Fault {
  toml::source_position At;
  std::string Message;
};

// Written as name:line:column: message, for example "x.toml:3:5: ...".
Error faultError(const std::string& name, const Fault& f) {
  return Error(name + ":" + std::to_string(f.At.line) + ":" + std::to_string(f.At.column) + ": " + f.Message);
}

// The value a node holds, as "got ..." names it.
std::string describe(const toml::node& n) {
  if (const auto* i = n.as_integer()) return std::to_string(i->get());
  if (const auto* d = n.as_floating_point()) {
    char buf[64];
    // Without a format, to_chars gives the shortest digits that read back to the same number, so
    // an error shows 1.5 and not a long expansion. No double needs 64 characters in that form, so
    // the result's error code is not looked at.
    auto r = std::to_chars(buf, buf + sizeof buf, d->get());
    return std::string(buf, r.ptr);
  }
  if (const auto* b = n.as_boolean()) return b->get() ? "true" : "false";
  if (const auto* s = n.as_string()) return platform::Quote(s->get());
  if (n.is_array()) return "a list";
  if (n.is_table()) return "a table";
  // The other TOML types are handled above, so what is left is a date, a time or both.
  return "a date or time";
}

// What a kind expects, in the words of its errors.
std::string_view expected(Kind k) {
  switch (k) {
    case Kind::Flag:
      return "true or false";
    case Kind::Count:
      return "a whole number of 0 or more";
    case Kind::PositiveCount:
      return "a whole number of 1 or more";
    case Kind::Ratio:
      return "a number from 0 to 1";
    case Kind::Pattern:
      return "an RE2 pattern in a string";
    case Kind::Patterns:
      return "a list of RE2 patterns";
    case Kind::Words:
      return "a list of words";
    case Kind::Extensions:
      return "a list of file extensions";
    case Kind::PathPatterns:
      return "a list of path patterns";
    case Kind::Tools:
      return "a list of { tool = \"...\", pattern = \"...\" }";
  }
  return "";
}

// Checks one TOML value against one key and stores it. Each read overload assigns its output only
// after the whole value has passed, so a fault leaves that field as the profile set it.
class Reader {
 public:
  explicit Reader(const Key& key) : key_(key) {}

  std::optional<Fault> Read(const toml::node& n, Policy& into) const {
    // ref(into) is a reference to the key's field, and its static type selects the read overload
    // at compile time. A new type in the Field variant therefore needs its own overload here.
    return std::visit([&](auto ref) { return read(n, ref(into)); }, key_.Field);
  }

 private:
  Fault fault(const toml::node& n, const std::string& what) const {
    return {n.source().begin, key_.Path() + ": " + what};
  }
  Fault wrongValue(const toml::node& n) const {
    return fault(n, "expected " + std::string(expected(key_.Kind)) + ", got " + describe(n));
  }

  std::optional<Fault> read(const toml::node& n, bool& out) const {
    const auto* b = n.as_boolean();
    if (b == nullptr) return wrongValue(n);
    out = b->get();
    return std::nullopt;
  }

  std::optional<Fault> read(const toml::node& n, int64_t& out) const {
    const auto* i = n.as_integer();
    // The two counts share int64_t, so only Kind tells them apart: 0 passes for a Count and is
    // refused for a PositiveCount.
    const int64_t least = key_.Kind == Kind::PositiveCount ? 1 : 0;
    if (i == nullptr || i->get() < least) return wrongValue(n);
    out = i->get();
    return std::nullopt;
  }

  std::optional<Fault> read(const toml::node& n, double& out) const {
    std::optional<double> v;
    // TOML tells 1 from 1.0, so an integer is taken as well and a ratio can be written as plain 0
    // or 1.
    if (const auto* i = n.as_integer()) v = static_cast<double>(i->get());
    if (const auto* d = n.as_floating_point()) v = d->get();
    // Written as a negated range so that nan, which TOML allows and which fails every comparison,
    // is refused along with values such as -0.1 or 1.5.
    if (!v || !(*v >= 0.0 && *v <= 1.0)) return wrongValue(n);
    out = *v;
    return std::nullopt;
  }

  std::optional<Fault> read(const toml::node& n, std::string& out) const {
    const auto* s = n.as_string();
    if (s == nullptr) return wrongValue(n);
    if (auto checked = CheckPattern(s->get()); !checked) {
      return fault(n, "not an RE2 pattern: " + checked.error().Message());
    }
    out = s->get();
    return std::nullopt;
  }

  std::optional<Fault> read(const toml::node& n, std::vector<std::string>& out) const {
    const auto* a = n.as_array();
    if (a == nullptr) return wrongValue(n);
    // Collected apart and moved in at the end: a list in the file replaces the profile's list and
    // is not added to it.
    std::vector<std::string> items;
    for (const toml::node& e : *a) {
      const auto* s = e.as_string();
      if (s == nullptr) return wrongValue(e);
      std::string text = s->get();
      // The fault is placed at the item and not at the list. checkItem may also shorten text, so
      // it has to run before the push_back.
      if (auto f = checkItem(e, text)) return f;
      items.push_back(std::move(text));
    }
    if (key_.Kind == Kind::Extensions) {
      // An empty list is refused for extensions alone; the other kinds of string list may be
      // empty, which clears what the profile set.
      if (items.empty()) return fault(n, "no extension given (use [\"*\"] for every file)");
      const bool every = std::ranges::find(items, history::kEveryExtension) != items.end();
      if (every && items.size() > 1) return fault(n, "\"*\" reads every file: it stands alone");
    }
    out = std::move(items);
    return std::nullopt;
  }

  // One item of a list, checked (and an extension's one leading dot dropped).
  std::optional<Fault> checkItem(const toml::node& e, std::string& text) const {
    switch (key_.Kind) {
      case Kind::Patterns:
        if (auto checked = CheckPattern(text); !checked) {
          return fault(e, "not an RE2 pattern: " + checked.error().Message());
        }
        return std::nullopt;
      case Kind::Words:
        if (platform::TrimSpace(text).empty()) return fault(e, "an empty word");
        return std::nullopt;
      case Kind::Extensions:
        // ".cpp" becomes "cpp", while "..cpp" becomes ".cpp" and is refused below, as is a lone
        // ".", which becomes empty.
        if (text.starts_with('.')) text.erase(0, 1);
        // Has to come before the next check, which refuses any text holding a '*'.
        if (text == history::kEveryExtension) return std::nullopt;
        // One leading dot is dropped, as --ext drops it; what is left must not start with another.
        if (text.empty() || text.starts_with('.') || text.find_first_of("/*?[") != std::string::npos) {
          return fault(e, platform::Quote(s(e)) + " is not a file extension");
        }
        return std::nullopt;
      case Kind::PathPatterns:
        // Parsed only to find a fault early; the list keeps the pattern's text, not the parsed
        // form.
        if (auto p = history::PathPattern::Parse(text); !p) {
          return fault(e, p.error().Message());
        }
        return std::nullopt;
      default:
        return wrongValue(e);
    }
  }

  // The item as the file has it, for messages: by then checkItem's text may have lost its dot.
  static std::string s(const toml::node& e) { return e.as_string() != nullptr ? e.as_string()->get() : ""; }

  std::optional<Fault> read(const toml::node& n, std::vector<ToolPattern>& out) const {
    const auto* a = n.as_array();
    if (a == nullptr) return wrongValue(n);
    std::vector<ToolPattern> tools;
    for (const toml::node& e : *a) {
      const auto* t = e.as_table();
      if (t == nullptr) return wrongValue(e);
      ToolPattern tp;
      for (auto&& [k, v] : *t) {
        if (k.str() != "tool" && k.str() != "pattern") {
          // Built by hand because fault() places an error at a value, and this one belongs at the
          // key's name.
          return Fault{k.source().begin, key_.Path() + ": unknown key " + platform::Quote(std::string(k.str())) +
                                             " (a tool has a tool and a pattern)"};
        }
        const auto* text = v.as_string();
        if (text == nullptr) return fault(v, std::string(k.str()) + ": expected a string, got " + describe(v));
        (k.str() == "tool" ? tp.Tool : tp.Pattern) = text->get();
      }
      // A missing name and a blank one both end here, since Tool starts out empty.
      if (platform::TrimSpace(tp.Tool).empty()) return fault(e, "a tool needs a name: tool = \"...\"");
      // Tested by presence: a missing pattern would leave an empty expression, which RE2 compiles,
      // so CheckPattern would let it through.
      if (!t->contains("pattern")) return fault(e, "the tool " + platform::Quote(tp.Tool) + " has no pattern");
      if (auto checked = CheckPattern(tp.Pattern); !checked) {
        return fault(*t->get("pattern"), "not an RE2 pattern: " + checked.error().Message());
      }
      tools.push_back(std::move(tp));
    }
    out = std::move(tools);
    return std::nullopt;
  }

  // Held by reference, so the Key must outlive the Reader. Parse makes a Reader for one call, on
  // an entry of the Keys() list.
  const Key& key_;
};

bool knownProfile(std::string_view p) {
  const auto all = Profiles();
  return std::ranges::find(all, p) != all.end();
}

std::string profilesText() {
  std::vector<std::string> names;
  for (std::string_view p : Profiles()) names.emplace_back(p);
  return platform::Join(names, " or ");
}

// Edits (insert, delete, replace a character) from a to b.
size_t editDistance(std::string_view a, std::string_view b) {
  // A single row of the usual table: after round i, row[j] is the distance from the first i
  // characters of a to the first j of b. It starts as the distances from an empty text, which are
  // j insertions.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // The previous round's value at j - 1, which the row has already overwritten by the time it is
    // needed; above saves the next one before row[j] changes.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // The three choices are deleting a's character, inserting b's, and replacing one by the
      // other, which costs nothing when they are equal.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean x?)" for the name nearest to a misspelt one, within a third of its length, or
// else the one name that holds it as a word ("coupling" in "temporal_coupling"); "".
std::string didYouMean(std::string_view given, const std::vector<std::string_view>& names, std::string_view before = "",
                       std::string_view after = "") {
  std::string_view best;
  // One more than the distance allowed, since the comparison below is strict. For "silo" the
  // allowance is max(1, 4 / 3) = 1, so "silos" at distance 1 is offered and a name at distance 2
  // is not. On a tie the earlier name stays.
  size_t bestDistance = std::max<size_t>(1, given.size() / 3) + 1;
  for (std::string_view n : names) {
    const size_t d = editDistance(given, n);
    if (d < bestDistance) {
      best = n;
      bestDistance = d;
    }
  }
  if (best.empty()) {
    for (std::string_view n : names) {
      // The underscore test keeps to whole words: "coupling" ends "temporal_coupling", and the
      // character before it, at 17 - 8 - 1 = 8, is '_'. The size test comes first and keeps both
      // indexes in range.
      const bool word = n.size() > given.size() && !given.empty() &&
                        ((n.ends_with(given) && n[n.size() - given.size() - 1] == '_') ||
                         (n.starts_with(given) && n[given.size()] == '_'));
      if (!word) continue;
      // Two names hold the word, so neither is a better guess than the other.
      if (!best.empty()) return "";
      best = n;
    }
  }
  if (best.empty()) return "";
  return " (did you mean " + std::string(before) + std::string(best) + std::string(after) + "?)";
}

const Section* findSection(std::string_view name) {
  auto it = std::ranges::find_if(Sections(), [&](const Section& s) { return s.Name == name; });
  return it == Sections().end() ? nullptr : &*it;
}

// ---- writing ----

std::string tomlString(const std::string& s) {
  // A literal string keeps an RE2 pattern's backslashes as they are typed.
  const bool literal = s.find('\'') == std::string::npos &&
                       std::ranges::none_of(s, [](char c) { return (c >= 0 && c < 0x20) || c == 0x7f; });
  // A TOML literal string has no escapes, so it cannot hold a single quote or most control
  // characters; such text takes the double-quoted form below.
  if (literal) return "'" + s + "'";
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // char may be signed, and then the bytes of a UTF-8 character are negative. The c >= 0
        // test keeps them out of the escapes, so they are written unchanged.
        if ((c >= 0 && c < 0x20) || c == 0x7f) {
          static constexpr char hex[] = "0123456789ABCDEF";
          out += "\\u00";
          out += hex[(c >> 4) & 0xf];
          out += hex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Plain words read better quoted as TOML usually quotes them.
std::string tomlWord(const std::string& s) {
  const bool plain = std::ranges::all_of(s, [](char c) { return c != '"' && c != '\\' && !(c >= 0 && c < 0x20); });
  return plain ? "\"" + s + "\"" : tomlString(s);
}

std::string tomlDouble(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string out(buf, r.ptr);
  // to_chars writes 1.0 as "1", which TOML would read as an integer; the suffix keeps it a float.
  // A number with a point or an exponent already is one.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

// Shared by the lists and the comments that are written out.
constexpr size_t kLineWidth = 100;

// The value of a key as TOML: a list longer than a line holds one item a line.
std::string valueText(const Key& key, const Policy& p, bool patterns) {
  auto& q = const_cast<Policy&>(p);  // read only: the table's references are made for writing too
  return std::visit(
      [&](auto ref) -> std::string {
        const auto& v = ref(q);
        using T = std::remove_cvref_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return tomlDouble(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return tomlString(v);
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          std::vector<std::string> items;
          for (const std::string& s : v) items.push_back(patterns ? tomlString(s) : tomlWord(s));
          const std::string oneLine = "[" + platform::Join(items, ", ") + "]";
          // The 3 is for " = " between name and value: a name of 10 characters leaves 87 for the
          // list. A source note added later is not counted.
          if (key.Name.size() + 3 + oneLine.size() <= kLineWidth) return oneLine;
          // As many items a line as fit.
          std::string out = "[\n", line;
          for (const std::string& s : items) {
            // The two ones are the space before the item and the comma after it. An item too long
            // for any line still gets one of its own, because an empty line is never broken.
            if (!line.empty() && line.size() + 1 + s.size() + 1 > kLineWidth) {
              out += line + "\n";
              line.clear();
            }
            line += (line.empty() ? "    " : " ") + s + ",";
          }
          // The last item keeps its comma, which TOML allows in a list.
          return out + line + "\n]";
        } else {
          if (v.empty()) return "[]";
          std::string out = "[\n";
          for (const ToolPattern& t : v) {
            // One tool a line, whatever its length, because a TOML 1.0 inline table may not be
            // broken across lines.
            out += "    { tool = " + tomlWord(t.Tool) + ", pattern = " + tomlString(t.Pattern) + " },\n";
          }
          return out + "]";
        }
      },
      key.Field);
}

bool isPatternKind(Kind k) {
  // These are the kinds that often hold backslashes, so their lists are written with tomlString,
  // which prefers literal quotes.
  return k == Kind::Patterns || k == Kind::PathPatterns || k == Kind::Pattern || k == Kind::Tools;
}

void appendComment(std::string& out, std::string_view text, std::string_view indent = "") {
  // Wrapped at the line width, so that the file reads in any editor.
  std::string line;
  for (std::string_view rest = text; !rest.empty();) {
    const size_t space = rest.find(' ');
    const std::string_view word = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    // The 2 is the "# " in front, so without an indent a line takes 98 characters of text. A
    // longer single word is not split.
    if (!line.empty() && line.size() + 1 + word.size() > kLineWidth - 2 - indent.size()) {
      out += std::string(indent) + "# " + line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) out += std::string(indent) + "# " + line + "\n";
}

// The source comment after a key's value: on its first line.
std::string withSource(std::string text, const std::string* source) {
  if (source == nullptr) return text;
  const size_t eol = text.find('\n');
  const std::string note = "  # " + *source;
  if (eol == std::string::npos) return text + note;
  // For a list over several lines the note follows the opening bracket, where TOML allows a
  // comment; at the end it would stand far from the key.
  return text.substr(0, eol) + note + text.substr(eol);
}

}  // namespace

bool Loaded::Named() const {
  // Any policy file counts, even one that sets nothing, while the standard profile chosen by flag
  // without a file does not.
  return !File.empty() || Rules.Profile != kStandard;
}

std::string BuiltinSource(std::string_view profile) {
  if (profile == kStandard) return "built-in standard";
  return std::string(profile) + " profile";
}

// Compiles the pattern only to see whether it is valid and fits the memory limit, then drops it.
Status CheckPattern(const std::string& pattern) {
  RE2::Options opts;
  // RE2 would otherwise log the fault itself, beside the error returned here.
  opts.set_log_errors(false);
  opts.set_max_mem(kPatternMaxMem);
  const RE2 re(pattern, opts);
  if (!re.ok()) return Fail(re.error());
  return Ok();
}

// Reads the profile first, wherever it stands in the file, because its values must be in place
// before any key is set over them. A fault does not stop the reading, but a single one makes the
// whole result an error, so no half-read policy is returned.
Expected<Loaded> Parse(std::string_view text, const std::string& name, std::string_view profileFlag) {
  toml::table doc;
  try {
    doc = toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    return Fail(faultError(name, {e.source().begin, std::string(e.description())}));
  } catch (const std::exception& e) {
    return Fail(name + ": " + e.what());
  }

  // Faults are gathered and the first in the file is told: the table iterates in key order.
  std::vector<Fault> faults;
  std::string profile(kStandard);
  std::string profileSource = BuiltinSource(kStandard);
  if (const toml::node* n = doc.get(kProfileKey)) {
    const auto* s = n->as_string();
    if (s == nullptr || !knownProfile(s->get())) {
      // Gathered even when profileFlag is given: the flag replaces the file's choice but does not
      // excuse a wrong one.
      faults.push_back({n->source().begin, "profile: expected " + profilesText() + ", got " + describe(*n)});
    } else {
      profile = s->get();
      profileSource = name + ":" + std::to_string(n->source().begin.line);
    }
  }
  if (!profileFlag.empty()) {
    profile = std::string(profileFlag);
    profileSource = "--profile";
  }
  // The file's profile was checked above, so only the flag can fail here. It has no place in the
  // file, hence an error without a position.
  if (!knownProfile(profile))
    return Fail("unknown profile " + platform::Quote(profile) + ": expected " + profilesText());

  Loaded out;
  out.Rules = Builtin(profile);
  out.File = name;
  out.Sources[std::string(kProfileKey)] = profileSource;
  // Each key starts with the profile as its source, and those the file sets are renamed below, so
  // every key has an entry.
  for (const Key& k : Keys()) out.Sources[k.Path()] = BuiltinSource(profile);

  for (auto&& [sectionKey, sectionNode] : doc) {
    const std::string sectionName(sectionKey.str());
    if (sectionName == kProfileKey) continue;
    if (findSection(sectionName) == nullptr) {
      std::vector<std::string_view> tables;
      for (const Section& s : Sections()) tables.push_back(s.Name);
      // The fault is placed at the name. Only a table gets a suggestion, in brackets as it would
      // be typed: [silo] leads to "did you mean [silos]?" if that table exists.
      faults.push_back({sectionKey.source().begin,
                        sectionNode.is_table()
                            ? "unknown table [" + sectionName + "]" + didYouMean(sectionName, tables, "[", "]")
                            : "unknown key " + platform::Quote(sectionName)});
      // The keys inside an unknown table are not looked at, so one misspelt name gives one fault.
      continue;
    }
    const auto* table = sectionNode.as_table();
    if (table == nullptr) {
      faults.push_back({sectionNode.source().begin, sectionName + ": expected a table, got " + describe(sectionNode)});
      continue;
    }
    for (auto&& [k, v] : *table) {
      const Key* key = FindKey(sectionName, k.str());
      if (key == nullptr) {
        std::vector<std::string_view> names;
        for (const Key& other : Keys()) {
          if (other.Section == sectionName) names.push_back(other.Name);
        }
        faults.push_back({k.source().begin,
                          sectionName + "." + std::string(k.str()) + ": unknown key" + didYouMean(k.str(), names)});
        continue;
      }
      if (auto f = Reader(*key).Read(v, out.Rules)) {
        faults.push_back(std::move(*f));
        continue;
      }
      // Reached only after a good read, so the line noted is that of the key whose value is in
      // force.
      out.Sources[key->Path()] = name + ":" + std::to_string(k.source().begin.line);
    }
  }
  if (!faults.empty()) {
    // Ordered by line, then column: faults at 9:1 and 3:5 report 3:5, whichever was gathered
    // first.
    const auto first = std::ranges::min_element(faults, [](const Fault& a, const Fault& b) {
      return std::pair(a.At.line, a.At.column) < std::pair(b.At.line, b.At.column);
    });
    return Fail(faultError(name, *first));
  }
  return out;
}

namespace {

// The bytes of a policy file: only a regular file, at most kMaxFileBytes, opened without waiting.
// With noFollow, a symbolic link is refused. Absent: nullopt when `absentIsNone`.
Expected<std::optional<std::string>> readPolicyFile(const std::string& path, bool noFollow, bool absentIsNone) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before the type check below
  // could refuse it.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0)));
  if (!fd) {
    // Saved at once, since later calls may change errno.
    const int err = errno;
    if (absentIsNone && (err == ENOENT || err == ENOTDIR)) return std::optional<std::string>();
    // With O_NOFOLLOW, open reports a symbolic link at the end of the path as ELOOP.
    if (noFollow && err == ELOOP) {
      return Fail("policy file " + path +
                  " is a symbolic link: the policy file is read only as a regular file at the top of the "
                  "repository (--config names another file)");
    }
    return Fail(Error::Wrap("policy file", platform::SystemFailure("open", path, err)));
  }
  struct stat st {};
  // Asks about the open descriptor, not the path, so the file checked is the one read even if the
  // path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0)
    return Fail(Error::Wrap("policy file", platform::SystemFailure("stat", path, errno)));
  if (!S_ISREG(st.st_mode)) {
    return Fail("policy file " + path + " is not a regular file (" +
                (S_ISDIR(st.st_mode)    ? "a folder"
                 : S_ISFIFO(st.st_mode) ? "a FIFO"
                                        : "a device or socket") +
                "): it is read only as a regular file");
  }
  auto tooLarge = [&] { return Fail("policy file " + path + " is larger than " + platform::ByteSize(kMaxFileBytes)); };
  // Refuses a large file before reading any of it. The loop checks again, because the file can
  // grow after this.
  if (static_cast<size_t>(st.st_size) > kMaxFileBytes) return tooLarge();
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    // A signal interrupted the read before any data came, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Error::Wrap("policy file", platform::SystemFailure("read", path, errno)));
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > kMaxFileBytes) return tooLarge();
  }
  return std::optional<std::string>(std::move(data));
}

}  // namespace

// Reads the chosen file, if there is one, and leaves the rest to Parse. Without one it builds the
// same result from the profile alone and sets no File, which is how Named() tells the cases apart.
Expected<Loaded> Load(std::string_view profileFlag, const FileChoice& file) {
  std::optional<std::string> text;
  std::string name;
  if (file.From == FileChoice::Where::Repository) {
    // A repository need not have a policy file, so its absence leaves text unset and is no error;
    // a symbolic link in its place is one.
    auto read = readPolicyFile(file.Path + "/" + std::string(kFileName), true, true);
    RETURN_IF_ERROR(read);
    text = std::move(*read);
    // The bare file name, so that messages and sources do not depend on where the repository lies.
    name = std::string(kFileName);
  } else if (file.From == FileChoice::Where::Given) {
    // A file asked for by path must exist, and may be reached through a symbolic link.
    auto read = readPolicyFile(file.Path, false, false);
    RETURN_IF_ERROR(read);
    text = std::move(*read);
    name = file.Path;
  }
  if (text) return Parse(*text, name, profileFlag);

  const std::string profile = profileFlag.empty() ? std::string(kStandard) : std::string(profileFlag);
  if (!knownProfile(profile))
    return Fail("unknown profile " + platform::Quote(profile) + ": expected " + profilesText());
  Loaded out;
  out.Rules = Builtin(profile);
  out.Sources[std::string(kProfileKey)] = profileFlag.empty() ? BuiltinSource(kStandard) : "--profile";
  for (const Key& k : Keys()) out.Sources[k.Path()] = BuiltinSource(profile);
  return out;
}

// Writes the profile and every key, including those that still hold the profile's value. The order
// is that of Sections() and Keys(), so equal policies in the same style without sources give the
// same text.
std::string ToTOML(const Policy& p, const TOMLStyle& style) {
  auto sourceOf = [&](const std::string& path) -> const std::string* {
    if (style.Sources == nullptr) return nullptr;
    // A path without an entry gets no note.
    auto it = style.Sources->find(path);
    return it == style.Sources->end() ? nullptr : &it->second;
  };
  std::string out;
  if (style.Comments) {
    appendComment(out,
                  "The rules kestrova judges this repository by. A key left out takes the value of the profile "
                  "below; flags (--ext, --include, --exclude, --exclude-vendored, --profile) win over this file.");
    appendComment(out, "The profile the values start from: standard or calibrated.");
  }
  out += withSource(std::string(kProfileKey) + " = " + tomlWord(p.Profile), sourceOf(std::string(kProfileKey))) + "\n";
  for (const Section& section : Sections()) {
    out += "\n";
    if (style.Comments) appendComment(out, section.Comment);
    out += "[" + std::string(section.Name) + "]\n";
    for (const Key& k : Keys()) {
      if (k.Section != section.Name) continue;
      if (style.Comments) appendComment(out, k.Comment);
      out +=
          withSource(std::string(k.Name) + " = " + valueText(k, p, isPatternKind(k.Kind)), sourceOf(k.Path())) + "\n";
    }
  }
  return out;
}

Expected<std::string> Hash(const Policy& p) {
  // The hash is of the written text, so a change to the order of keys, the quoting or the line
  // width changes it though no rule did. The profile's name is part of the text too: equal values
  // under another profile hash differently.
  auto hex = platform::Sha256Hex(ToTOML(p));
  RETURN_IF_ERROR(hex);
  return "sha256:" + *hex;
}

std::string KeysMarkdown() {
  const Policy standard = Builtin(kStandard), calibrated = Builtin(kCalibrated);
  // A long list is counted; its entries are in the file `config init` writes.
  auto cell = [](const Key& k, const Policy& p) {
    // Only read from; the accessors in Keys() take a Policy that is not const.
    auto& q = const_cast<Policy&>(p);
    std::string text = std::visit(
        [&](auto ref) -> std::string {
          const auto& v = ref(q);
          using T = std::remove_cvref_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::vector<ToolPattern>>) {
            return std::to_string(v.size()) + " tools";
          } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            const std::string inline_ = valueText(k, p, isPatternKind(k.Kind));
            // A table cell cannot hold a line break, so a list that valueText would wrap is
            // counted even when it has four entries or fewer.
            if (v.size() > 4 || inline_.find('\n') != std::string::npos) return std::to_string(v.size()) + " entries";
            return "`" + inline_ + "`";
          } else {
            return "`" + valueText(k, p, isPatternKind(k.Kind)) + "`";
          }
        },
        k.Field);
    std::string escaped;
    // A bare '|' would end the cell, even between backquotes, and patterns use it for
    // alternatives.
    for (char c : text) escaped += c == '|' ? std::string("\\|") : std::string(1, c);
    return escaped;
  };
  std::string out = "| key | standard | calibrated | meaning |\n|---|---|---|---|\n";
  for (const Key& k : Keys()) {
    out += "| `" + k.Path() + "` | " + cell(k, standard) + " | " + cell(k, calibrated) + " | " +
           std::string(k.Comment) + " |\n";
  }
  return out;
}

}  // namespace kestrova::policy
