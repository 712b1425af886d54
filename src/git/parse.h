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

// A line of a name listing as a path. git C-quotes a path with a control byte, a double quote, a
// backslash or a byte above 0x7f in name-only output ("caf\303\251.php"); such a line is turned
// back into the path's raw bytes. Any other line is the path as it stands, spaces at its ends
// included (git quotes no space).
std::string UnquotePath(std::string_view line);

// The window's name listing: for each commit a header line, a 0x01 byte and the author (%an), then
// the names it changed, one a line, and a blank line before the next header. git C-quotes a name
// with a control byte, so no name line starts with 0x01, and no name line is empty; an author
// holds no line feed.
inline constexpr std::string_view NamesFormat = "format:%x01%an";
inline constexpr char NamesHeaderByte = '\x01';

// Every name of a name listing, unquoted, in git's order, repeats kept; headers and blank lines are
// skipped.
std::vector<std::string> NameOnlyPaths(const std::vector<std::string>& lines);

// The non-blank lines, trimmed (one-value formats such as %H or %an).
std::vector<std::string> NonBlankLines(const std::vector<std::string>& lines);

struct AuthoredPaths {
  std::string Author;  // the header after its 0x01, as it stands
  std::vector<std::string> Paths;
};
// The commits of a name listing in git's order, those without names included; names before the
// first header belong to no commit and are dropped.
std::vector<AuthoredPaths> ParseAuthorsWithFiles(const std::vector<std::string>& lines);

// The names of each commit of a name listing, newest first; commits without names are left out.
std::vector<std::vector<std::string>> ParseCommitGroups(const std::vector<std::string>& lines);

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

// With `-z`: hash, author and raw message of each commit, the first two ended by a NUL, the message
// by the NUL `-z` puts between commits. git cuts a message at a NUL and reads no name holding one,
// so no field can hold a NUL and no message or author can make a record of its own.
inline constexpr std::string_view RecordFormat = "format:%H%x00%an%x00%B";
inline constexpr std::string_view RecordArg = "-z";
struct MessageRecord {
  std::string Hash;
  std::string Author;
  // Without the CR of each CRLF and without white space at its end.
  std::string Message;
};
// Records with a blank hash, or cut short before their author, are skipped.
std::vector<MessageRecord> ParseRecords(std::string_view out);

// `git check-attr -z` output: "<path> NUL <attribute> NUL <value> NUL" for each path and attribute
// asked, in the order asked. An attribute given an empty value ("linguist-vendored=") prints an
// empty value field. The paths with an attribute set or "true", each once, in git's order.
std::vector<std::string> ParseMarkedPaths(std::string_view out);

}  // namespace kestrova::git
