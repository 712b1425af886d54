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

// Text from elsewhere (a server's answer) made safe to print on a terminal: control characters,
// C1 controls and bytes that are not UTF-8 become escapes (\n, \t, \r, \x1b, \u009b, \xff), and
// the result is cut, at a character boundary, to at most maxBytes bytes followed by "…".
std::string DisplayText(std::string_view text, std::size_t maxBytes);

}  // namespace kestrova::platform
