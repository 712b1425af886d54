#pragma once
// Readers of git's text output: pure functions from the lines git printed to values, each beside
// the format it reads. Nothing here runs git.
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::git {

// Splits output at line feeds; a CR before a LF (or at the very end) is dropped; a final LF adds no
// empty line. Lines of any length are kept.
std::vector<std::string> SplitLines(std::string_view out);

// Splits at NUL bytes, dropping empty pieces.
std::vector<std::string> SplitNul(std::string_view out);

// git C-quotes paths with unusual bytes in name-only output ("caf\303\251.php"). Trims the line,
// then turns a quoted path back into its raw bytes; any other line is returned trimmed.
std::string UnquotePath(std::string_view line);

// Name-only output: every non-blank line as a raw path, in git's order, repeats kept.
std::vector<std::string> NameOnlyPaths(const std::vector<std::string>& lines);

// The non-blank lines, trimmed (one-value formats such as %H or %an).
std::vector<std::string> NonBlankLines(const std::vector<std::string>& lines);

// "::<author>" lines, each followed by the paths of that commit.
inline constexpr std::string_view AuthorLinePrefix = "::";
struct AuthoredPaths {
  std::string Author;  // the rest of the trimmed line after "::", as it stands
  std::vector<std::string> Paths;
};
// Blocks in git's order; paths before the first author line belong to no block and are dropped.
std::vector<AuthoredPaths> ParseAuthorsWithFiles(const std::vector<std::string>& lines);

// Name-only output with a marker line before each commit: the raw paths of each commit, newest
// first; commits without paths are left out.
std::vector<std::vector<std::string>> ParseCommitGroups(const std::vector<std::string>& lines, std::string_view marker);

// "%H::%an" per commit.
inline constexpr std::string_view HashAuthorFormat = "format:%H::%an";
struct HashAuthor {
  std::string Hash;
  std::string Author;
};
// Trimmed lines split at the first "::"; blank lines and lines without it are skipped.
std::vector<HashAuthor> ParseHashAuthors(const std::vector<std::string>& lines);

// Merges with the names each changed against its first parent: a 0x01 byte and "%H::%an" before
// each merge's names (git C-quotes control bytes in paths, so no name line starts with one).
inline constexpr std::string_view MergeChangesFormat = "format:%x01%H::%an";
struct MergeChanges {
  HashAuthor Merge;
  bool Changed = false;  // at least one name followed
};
// Merges in git's order; lines before the first header are dropped, as are headers without "::".
std::vector<MergeChanges> ParseMergeChanges(const std::vector<std::string>& lines);

// A record separator before each commit, unit separators between hash, author and raw message.
inline constexpr std::string_view RecordFormat = "format:\x1e%H\x1f%an\x1f%B";
struct MessageRecord {
  std::string Hash;
  std::string Author;
  std::string Message;
};
// The lines are joined again first, since splitting at line feeds broke multi-line messages
// apart. Records without a unit separator or with a blank hash are skipped.
std::vector<MessageRecord> ParseRecords(const std::vector<std::string>& lines);

// `git check-attr -z` output: "<path> NUL <attribute> NUL <value> NUL" for each path and attribute
// asked, in the order asked. An attribute given an empty value ("linguist-vendored=") prints an
// empty value field. The paths with an attribute set or "true", each once, in git's order.
std::vector<std::string> ParseMarkedPaths(std::string_view out);

}  // namespace kestrova::git
