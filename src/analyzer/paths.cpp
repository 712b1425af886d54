/*
 * Decides which repository paths belong to a run by testing them against glob patterns.
 * PathPattern::Parse turns the slashes at a pattern's ends into two flags and refuses text that is
 * not a usable glob. Matches uses those flags to cut a path into candidate strings and hands them
 * to GlobMatch, which compares byte by byte and must use up both glob and text. PathFilter::Passes
 * combines such patterns with an extension list and a set of exact paths.
 */
#include "analyzer/paths.h"

#include "analyzer/shared.h"
#include "platform/gofmt.h"

namespace kestrova::analyzer {

namespace {

// The length of the bracket expression at the start of glob ("[...]"), or 0 when it is unclosed.
std::size_t ClassLength(std::string_view glob) {
  std::size_t i = 1;
  if (i < glob.size() && (glob[i] == '!' || glob[i] == '^')) ++i;
  // So "[]a]" is one expression of length 4, while "[]" alone counts as unclosed.
  if (i < glob.size() && glob[i] == ']') ++i;  // a leading ']' is a member
  while (i < glob.size() && glob[i] != ']') ++i;
  return i < glob.size() ? i + 1 : 0;
}

// Whether c is a member of the bracket expression cls ("[...]", as ClassLength measured it).
bool InClass(std::string_view cls, char c) {
  // The two brackets are cut off, so cls must come from a non-zero ClassLength.
  std::string_view body = cls.substr(1, cls.size() - 2);
  bool negate = false;
  if (!body.empty() && (body.front() == '!' || body.front() == '^')) {
    negate = true;
    body.remove_prefix(1);
  }
  bool found = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    // A '-' forms a range only with a byte on both sides; in "[a-]" both 'a' and '-' are plain
    // members.
    if (i + 2 < body.size() && body[i + 1] == '-') {
      // Compared as unsigned bytes, so values above 127 sort after ASCII where char is signed.
      if (static_cast<unsigned char>(body[i]) <= static_cast<unsigned char>(c) &&
          static_cast<unsigned char>(c) <= static_cast<unsigned char>(body[i + 2])) {
        found = true;
      }
      // Together with the loop's own step this passes all three bytes of the range.
      i += 2;
    } else if (body[i] == c) {
      found = true;
    }
  }
  // Negation flips the answer: for "[!a-c]", 'b' is found and so is no member.
  return found != negate;
}

// Every leading folder of path ("a", "a/b" for "a/b/c.py"), and path itself unless foldersOnly.
std::vector<std::string_view> Prefixes(std::string_view path, bool foldersOnly) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/') out.push_back(path.substr(0, i));
  }
  // Leaving out the path itself keeps a folder pattern such as "build/" from matching a plain file
  // named build.
  if (!foldersOnly) out.push_back(path);
  return out;
}

// Every folder name of path, and its file name unless foldersOnly.
std::vector<std::string_view> Names(std::string_view path, bool foldersOnly) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/') {
      out.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  if (!foldersOnly) out.push_back(path.substr(start));
  return out;
}

}  // namespace

// Literals, '?' and brackets use up one byte per round; both star forms recurse on what follows
// them and return from there.
bool GlobMatch(std::string_view glob, std::string_view text) {
  while (!glob.empty()) {
    if (glob.starts_with("**") && (glob.size() == 2 || glob[2] == '/')) {
      if (glob.size() == 2) return true;  // everything that is left, folders included
      // "**/": no folder, or any number of them.
      const std::string_view rest = glob.substr(3);
      if (GlobMatch(rest, text)) return true;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && GlobMatch(rest, text.substr(i + 1))) return true;
      }
      return false;
    }
    const char c = glob.front();
    if (c == '*') {
      while (!glob.empty() && glob.front() == '*') glob.remove_prefix(1);
      // Tries the rest of the glob after zero, one, two... bytes, stopping at a '/' or the end.
      // "*.py" on "a.py" fails at i = 0 and matches at i = 1.
      for (std::size_t i = 0;; ++i) {
        if (GlobMatch(glob, text.substr(i))) return true;
        if (i == text.size() || text[i] == '/') return false;
      }
    }
    // Only a literal '/' in the glob may use up a '/', so '?' and brackets stay within one name.
    if (text.empty() || (text.front() == '/' && c != '/')) return false;
    if (c == '?') {
      glob.remove_prefix(1);
    } else if (c == '[') {
      const std::size_t n = ClassLength(glob);
      if (n == 0 || !InClass(glob.substr(0, n), text.front())) return false;
      glob.remove_prefix(n);
    } else {
      char want = c;
      if (c == '\\' && glob.size() > 1) {
        want = glob[1];
        glob.remove_prefix(1);
      }
      if (text.front() != want) return false;
      glob.remove_prefix(1);
    }
    text.remove_prefix(1);
  }
  return text.empty();
}

// The original text is kept for messages and for display; only the stripped form is matched.
Expected<PathPattern> PathPattern::Parse(std::string_view text) {
  PathPattern p;
  p.text_ = std::string(text);
  std::string_view g = text;
  if (g.ends_with('/')) {
    p.foldersOnly_ = true;
    while (g.ends_with('/')) g.remove_suffix(1);
  }
  if (g.starts_with('/')) {
    p.anchored_ = true;
    while (g.starts_with('/')) g.remove_prefix(1);
  }
  // Also reached by "/" or "//", which have nothing left once their slashes are gone.
  if (g.empty()) return Fail("empty pattern " + platform::Quote(p.text_));
  // An inner slash ties the pattern to the root as a leading one does: "src/gen" is tried against
  // whole prefixes, "gen" against single names.
  if (g.find('/') != std::string_view::npos) p.anchored_ = true;
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (g[i] == '\\' && i + 1 == g.size()) return Fail("pattern " + platform::Quote(p.text_) + " ends with '\\'");
    // Steps over the escaped byte, so "\[" does not open a bracket expression.
    if (g[i] == '\\') ++i;
    if (g[i] == '[' && ClassLength(g.substr(i)) == 0) {
      return Fail("pattern " + platform::Quote(p.text_) + " has an unclosed '['");
    }
  }
  p.glob_ = std::string(g);
  return p;
}

// Matching one leading folder is enough: "src/gen" covers "src/gen/x.py" because "src/gen" is
// among its prefixes.
bool PathPattern::Matches(std::string_view path) const {
  for (std::string_view part : anchored_ ? Prefixes(path, foldersOnly_) : Names(path, foldersOnly_)) {
    if (GlobMatch(glob_, part)) return true;
  }
  return false;
}

// An empty include list lets everything through to the next test. Excludes come after includes and
// win over them, so a path on both sides is dropped.
bool PathFilter::Passes(const std::string& path) const {
  if (suffixes_ && !matchesExtensions(path, *suffixes_)) return false;
  if (!include_.empty()) {
    bool any = false;
    for (const auto& p : include_) any = any || p.Matches(path);
    if (!any) return false;
  }
  for (const auto& p : exclude_) {
    if (p.Matches(path)) return false;
  }
  return !excludedPaths_ || !excludedPaths_->contains(path);
}

}  // namespace kestrova::analyzer
