#pragma once
// Text helpers shared across the program.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::platform {

// The parts with sep between each two: Join({"a", "b"}, ", ") is "a, b".
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

// Where each character of text starts (UTF-8 sequences; a stray byte counts as one character).
std::vector<std::size_t> CharacterStarts(std::string_view text);

// The URL as it may be shown: a password in its user information replaced by "***"
// ("https://alice:***@hub.example/"). A URL without one comes back unchanged.
std::string RedactURL(std::string_view url);

// Whether a code point acts on a terminal or hides itself instead of showing: C0 and C1 controls
// and DEL; the bidirectional controls (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069);
// the line and paragraph separators; and the invisible format characters that only disguise text
// (U+200B, U+2060..U+2064, U+206A..U+206F, U+FEFF, U+FFF9..U+FFFB). The joiners, variation
// selectors and tags are not among them: emoji sequences and several scripts are made of them.
bool IsHiddenRune(char32_t r);

// Text from the repository or the hub (a path, a name, a subject, a server's answer) as it may be
// shown on a terminal or a page: every hidden code point as an escape (\n, \t, \r; \x1b for the
// other C0 controls and DEL; \u009b, \u202e for the rest) and every byte that is not UTF-8 as
// \xff. Printable text, backslashes and all, comes back unchanged.
std::string VisibleText(std::string_view text);
// The same for a message of several lines: its line breaks and tabs are layout, and stay.
std::string VisibleLines(std::string_view text);

// VisibleText cut, at a character boundary and never inside an escape, to at most maxBytes bytes
// followed by "…".
std::string DisplayText(std::string_view text, std::size_t maxBytes);

}  // namespace kestrova::platform
