#pragma once
// Readers of git's text output (pure functions from what git printed to values) and the records
// history::History's views give. Nothing here runs git.
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::git {

// Splits output at line feeds; a CR before a LF (or at the very end) is dropped; a final LF adds no
// empty line. Lines of any length are kept.
std::vector<std::string> SplitLines(std::string_view out);

// Splits at NUL bytes, dropping empty pieces.
std::vector<std::string> SplitNul(std::string_view out);

// The non-blank lines, trimmed (one-value formats such as %H or %an).
std::vector<std::string> NonBlankLines(const std::vector<std::string>& lines);

// The records of the window's views; history/history.h says what fills each.
struct AuthoredPaths {
  std::string Author;
  std::vector<std::string> Paths;
};

struct HashAuthor {
  std::string Hash;
  std::string Author;
};

struct MessageRecord {
  std::string Hash;
  std::string Author;
  // Without the CR of each CRLF and without white space at its end.
  std::string Message;
};

// `git check-attr -z` output: "<path> NUL <attribute> NUL <value> NUL" for each path and attribute
// asked, in the order asked. An attribute given an empty value ("linguist-vendored=") prints an
// empty value field. The paths with an attribute set or "true", each once, in git's order.
std::vector<std::string> ParseMarkedPaths(std::string_view out);

}  // namespace kestrova::git
