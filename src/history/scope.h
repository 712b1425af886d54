#pragma once
// Which repository paths the path-based analyses read: the extension list, and the --include and
// --exclude patterns.
//
// Patterns follow .gitignore: `*`, `?` and `[...]` never match '/', `**/` matches any number of
// folders and a final `/**` everything inside one; a pattern with no '/' but a trailing one matches
// a file or folder name at any depth (`*.min.js`, `testdata`), any other is anchored at the top of
// the repository (`vendor/**`, `src/generated`); a leading '/' anchors it too, and so does a leading
// `./`, read as git reads a pathspec: relative to the top of the repository (`./setup.py`,
// `././src`); `.` or `./` alone is the top folder, so it matches every path. A trailing '/' matches
// folders only (`vendor/`). A pattern that matches a folder matches everything inside it.
//
// Matching takes time proportional to the length of the path times that of the pattern, whatever
// the pattern (a pattern is at most kMaxPatternBytes long).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/error.h"

namespace kestrova::history {

inline constexpr std::size_t kMaxPatternBytes = 4096;

class CompiledGlob;

class PathPattern {
 public:
  // Errors: an empty pattern, an unclosed '[', a trailing '\', or one longer than kMaxPatternBytes.
  static Expected<PathPattern> Parse(std::string_view text);
  bool Matches(std::string_view path) const;
  const std::string& Text() const { return text_; }

 private:
  PathPattern() = default;

  std::string text_;                          // as given
  std::shared_ptr<const CompiledGlob> glob_;  // without the leading and trailing '/'; null: every path
  bool anchored_ = false;
  bool foldersOnly_ = false;
};

// Whether text matches the whole of glob (the syntax above, '/' matched only by "**").
bool GlobMatch(std::string_view glob, std::string_view text);

// The paths a run reads: those with one of the extensions (every one for an absent list), that
// match an include pattern when there is one, match no exclude pattern and are not excluded by name.
class PathFilter {
 public:
  PathFilter() = default;
  // Implicit: an extension list alone is a filter.
  PathFilter(std::optional<std::vector<std::string>> suffixes) : suffixes_(std::move(suffixes)) {}  // NOLINT
  PathFilter(std::optional<std::vector<std::string>> suffixes, std::vector<PathPattern> include,
             std::vector<PathPattern> exclude,
             std::shared_ptr<const std::unordered_set<std::string>> excludedPaths = {})
      : suffixes_(std::move(suffixes)),
        include_(std::move(include)),
        exclude_(std::move(exclude)),
        excludedPaths_(std::move(excludedPaths)) {}

  bool Passes(const std::string& path) const;

 private:
  std::optional<std::vector<std::string>> suffixes_;  // lower-case, each beginning with '.'
  std::vector<PathPattern> include_, exclude_;
  std::shared_ptr<const std::unordered_set<std::string>> excludedPaths_;  // left out by name
};

// In an extension list: every file, whatever its name.
inline constexpr std::string_view kEveryExtension = "*";

// Lower-case suffixes each beginning with "."; nullopt (every path passes) for an empty list or
// one that holds kEveryExtension.
using ExtensionFilter = std::optional<std::vector<std::string>>;
ExtensionFilter buildExtensionFilter(const std::vector<std::string>& extensions);
bool matchesExtensions(const std::string& path, const std::vector<std::string>& filter);
// The --include and --exclude patterns of a run (both empty: every path with a listed extension).
struct PathSelection {
  // The folders the run is limited to, relative to the top of the repository, without a trailing
  // '/' (none: the whole repository). Only the commits that changed something under them and the
  // files under them are read.
  std::vector<std::string> Folders;
  std::vector<PathPattern> Include, Exclude;
  // Leave out what the repository's .gitattributes marks vendored, generated or documentation.
  bool ExcludeMarked = false;
  // The extension list bounds the file counts of the summaries too (--ext was given); otherwise
  // they cover every extension the rest of the selection keeps.
  bool CountByExtension = false;
  // Vendored and generated code by path (the policy's), left out as --exclude leaves out; unlike
  // an --exclude pattern, one that matches nothing is not worth a warning.
  std::vector<PathPattern> Vendored;
  // Warn when ExcludeMarked leaves nothing out: the user asked for it (a profile that turns it on
  // does not).
  bool WarnNothingMarked = true;
  // The marked paths, once the run has asked git (GitHistory::Open does).
  std::shared_ptr<const std::unordered_set<std::string>> Marked;
};

// Adds a policy's vendored paths to the selection, and keeps the warning about attributes that mark
// nothing only when --exclude-vendored itself was given (flagGiven). Errors: a pattern Parse refuses.
Status AddPolicyScope(PathSelection& selection, const std::vector<std::string>& vendoredPaths, bool flagGiven);

}  // namespace kestrova::history
