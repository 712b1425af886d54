#pragma once
// The reference the window's records are held to: git's separate listings, one `git log` each, read
// line by line. The run reads the window once (history::ParseCommits); the tests ask git for each
// view on its own through these readers and expect the same answer. Nothing here runs git.
#include <string>
#include <string_view>
#include <vector>

#include "git/parse.h"

namespace kestrova::testing {

// A line of a name listing as a path. git C-quotes a path with a control byte, a double quote, a
// backslash or a byte above 0x7f in name-only output ("caf\303\251.php"); such a line is turned
// back into the path's raw bytes. Any other line is the path as it stands, spaces at its ends
// included (git quotes no space).
std::string UnquotePath(std::string_view line);

// The name listing: for each commit a header line, a 0x01 byte and the author (%an), then the names
// it changed, one a line, and a blank line before the next header. git C-quotes a name with a
// control byte, so no name line starts with 0x01, and no name line is empty; an author holds no
// line feed.
inline constexpr std::string_view NamesFormat = "format:%x01%an";
inline constexpr char NamesHeaderByte = '\x01';

// Every name of a name listing, unquoted, in git's order, repeats kept; headers and blank lines are
// skipped.
std::vector<std::string> NameOnlyPaths(const std::vector<std::string>& lines);

// The commits of a name listing in git's order, those without names included; names before the
// first header belong to no commit and are dropped.
std::vector<git::AuthoredPaths> ParseAuthorsWithFiles(const std::vector<std::string>& lines);

// The names of each commit of a name listing, newest first; commits without names are left out.
std::vector<std::vector<std::string>> ParseCommitGroups(const std::vector<std::string>& lines);

// "%H::%an" per commit.
inline constexpr std::string_view HashAuthorFormat = "format:%H::%an";
// Trimmed lines split at the first "::"; blank lines and lines without it are skipped.
std::vector<git::HashAuthor> ParseHashAuthors(const std::vector<std::string>& lines);

// Merges with the names each changed against its first parent: a 0x01 byte and "%H::%an" before
// each merge's names (git C-quotes control bytes in paths, so no name line starts with one).
inline constexpr std::string_view MergeChangesFormat = "format:%x01%H::%an";
struct MergeChanges {
  git::HashAuthor Merge;
  bool Changed = false;  // at least one name followed
};
// Merges in git's order; lines before the first header are dropped, as are headers without "::".
std::vector<MergeChanges> ParseMergeChanges(const std::vector<std::string>& lines);

// With `-z`: hash, author and raw message of each commit, the first two ended by a NUL, the message
// by the NUL `-z` puts between commits. git cuts a message at a NUL and reads no name holding one,
// so no field can hold a NUL and no message or author can make a record of its own.
inline constexpr std::string_view RecordFormat = "format:%H%x00%an%x00%B";
inline constexpr std::string_view RecordArg = "-z";
// Records with a blank hash, or cut short before their author, are skipped; authors are trimmed,
// messages tidied as git::MessageRecord says.
std::vector<git::MessageRecord> ParseRecords(std::string_view out);

}  // namespace kestrova::testing
