#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "history/scope.h"
#include "targets.h"

namespace kestrova::fuzz {
namespace {

using history::PathFilter;
using history::PathPattern;

// Enough to combine patterns and paths every way while one input stays quick.
constexpr std::size_t kMaxPatterns = 8;
constexpr std::size_t kMaxPaths = 8;

// A path as git lists it: not empty, no NUL, no '/' at either end, no empty folder name.
bool WellFormed(std::string_view path) {
  return !path.empty() && path.find('\0') == std::string_view::npos && path.front() != '/' && path.back() != '/' &&
         path.find("//") == std::string_view::npos;
}

// The pattern that matches text literally: every character but '/' behind a backslash.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '/') out += '\\';
    out += c;
  }
  return out;
}

std::string_view FileName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Every name of the path (its folders', then its own).
std::vector<std::string_view> Names(std::string_view path) {
  return Split(path, '/');
}

// Whether the pattern is to be refused: empty once its '/' ends are dropped, a '[' (neither escaped
// nor inside a bracket expression) with no ']' to close it, or a final '\' escaping nothing.
bool ShouldBeRefused(std::string_view text) {
  std::string_view g = text;
  while (g.starts_with('/')) g.remove_prefix(1);
  while (g.ends_with('/')) g.remove_suffix(1);
  if (g.empty()) return true;
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (g[i] == '\\') {
      if (++i == g.size()) return true;
    } else if (g[i] == '[') {
      std::size_t j = i + 1;
      if (j < g.size() && (g[j] == '!' || g[j] == '^')) ++j;
      if (j < g.size() && g[j] == ']') ++j;  // a leading ']' is a member
      j = g.find(']', j);
      if (j == std::string_view::npos) return true;
      i = j;
    }
  }
  return false;
}

// A pattern made to be valid, parsed (a refusal reads as one of the input's own patterns would).
history::PathPattern Parsed(const std::string& text) {
  auto p = history::PathPattern::Parse(text);
  if (!p) Finding("refused: pattern \"" + text + "\": " + p.error().Message());
  return std::move(*p);
}

void RequireMatch(const std::string& pattern, std::string_view path, std::string_view why) {
  Require(Parsed(pattern).Matches(path),
          std::string(why) + ": pattern \"" + pattern + "\" does not match \"" + std::string(path) + "\"");
}

// A literal pattern has an exact answer: with a '/' it names one path and what is inside it, without
// one a name at any depth.
void CheckLiteral(std::string_view literal, std::string_view path) {
  const bool want = literal.find('/') != std::string_view::npos
                        ? path == literal || (path.starts_with(literal) && path[literal.size()] == '/')
                        : [&] {
                            for (std::string_view name : Names(path))
                              if (name == literal) return true;
                            return false;
                          }();
  const std::string pattern = Escaped(literal);
  Require(Parsed(pattern).Matches(path) == want, "literal pattern \"" + pattern + "\" on \"" + std::string(path) +
                                                     "\": expected " + (want ? "" : "no ") + "match");
}

// What every pattern promises whatever its glob: a folder it matches brings what is inside; a
// leading '/' only narrows a pattern to the top, a trailing '/' to folders.
void CheckPattern(const std::string& text, const history::PathPattern& p, std::string_view path) {
  const bool matches = p.Matches(path);
  const std::string inside = std::string(path) + "/inner/file.txt";
  Require(!matches || p.Matches(inside), "a folder without its insides: pattern \"" + text + "\" matches \"" +
                                             std::string(path) + "\", not \"" + inside + "\"");
  if (text.find('/') == std::string::npos) {
    if (auto top = history::PathPattern::Parse("/" + text); top && top->Matches(path)) {
      Require(matches,
              "a leading / widens: \"/" + text + "\" matches \"" + std::string(path) + "\", \"" + text + "\" not");
    }
    if (auto folders = history::PathPattern::Parse(text + "/"); folders && folders->Matches(path)) {
      Require(matches,
              "a trailing / widens: \"" + text + "/\" matches \"" + std::string(path) + "\", \"" + text + "\" not");
    }
  }
}

// Patterns made from the path itself, each of which must match it.
void CheckDerived(std::string_view path) {
  RequireMatch(Escaped(path), path, "the path escaped");
  RequireMatch(Escaped(FileName(path)), path, "its file name escaped");
  RequireMatch("**/" + Escaped(FileName(path)), path, "**/ and its file name");
  std::string questions, stars;
  for (std::string_view name : Names(path)) {
    if (!stars.empty()) {
      questions += '/';
      stars += '/';
    }
    questions.append(name.size(), '?');
    stars += '*';
  }
  RequireMatch(questions, path, "a ? per character");
  RequireMatch(stars, path, "a * per name");
  if (const std::size_t slash = path.find('/'); slash != std::string_view::npos) {
    RequireMatch(Escaped(path.substr(0, slash)) + "/**", path, "its top folder and /**");
  }
}

}  // namespace

// Lines: "+<pattern>" an include pattern, "-<pattern>" an exclude pattern, ".<ext>" an extension,
// anything else a path.
void PathMatch(std::string_view data) {
  std::vector<std::string> includeText, excludeText, paths;
  std::vector<history::PathPattern> include, exclude;
  std::vector<std::string> suffixes;
  for (std::string_view line : Split(data, '\n')) {
    if (line.starts_with('+') || line.starts_with('-')) {
      if (includeText.size() + excludeText.size() >= kMaxPatterns) continue;
      const std::string text(line.substr(1));
      auto p = history::PathPattern::Parse(text);
      // Refused for one of the three reasons, accepted otherwise.
      Require(p.has_value() || ShouldBeRefused(text),
              "refused: pattern \"" + text + "\": " + (p ? "" : p.error().Message()));
      Require(!p.has_value() || !ShouldBeRefused(text), "accepted: pattern \"" + text + "\"");
      if (!p) continue;
      (line.front() == '+' ? includeText : excludeText).push_back(text);
      (line.front() == '+' ? include : exclude).push_back(std::move(*p));
    } else if (line.starts_with('.') && line.size() > 1 && line.find('/') == std::string_view::npos) {
      std::string ext(line);
      for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      suffixes.push_back(std::move(ext));
    } else if (WellFormed(line) && paths.size() < kMaxPaths) {
      paths.emplace_back(line);
    }
  }

  const history::PathFilter filter(std::nullopt, include, exclude);
  const history::PathFilter withExtensions(suffixes.empty() ? std::nullopt : std::optional(suffixes), include, exclude);
  for (const std::string& path : paths) {
    CheckDerived(path);
    for (const std::string& other : paths) CheckLiteral(other, path);
    bool included = include.empty(), excluded = false;
    for (std::size_t i = 0; i < include.size(); ++i) {
      CheckPattern(includeText[i], include[i], path);
      included = included || include[i].Matches(path);
    }
    for (std::size_t i = 0; i < exclude.size(); ++i) {
      CheckPattern(excludeText[i], exclude[i], path);
      excluded = excluded || exclude[i].Matches(path);
    }
    Require(filter.Passes(path) == (included && !excluded),
            "the filter disagrees with its patterns on \"" + path + "\"");
    Require(!withExtensions.Passes(path) || filter.Passes(path),
            "an extension list lets \"" + path + "\" through where its patterns alone do not");
  }
}

}  // namespace kestrova::fuzz
