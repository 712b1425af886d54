#pragma once
// The fuzzed entry points: each takes one input as bytes and feeds it to a reader of outside input.
// A crash, a sanitizer report or a hang is a finding; a returned error is not. The same functions
// replay every kept input in the normal tests.
#include <string_view>

namespace kestrova::fuzz {

// git's outputs: name-only listings with C-quoted paths, NUL-separated ls-files, the record and
// group separators of the message passes, "hash author" lines and authored path groups.
void GitOutput(std::string_view data);

// The settings file and the queue files: the JSON readers of hub settings and payloads.
void JsonReaders(std::string_view data);

// The command line: NUL-separated arguments through the flag parser of a command with every kind
// of flag, and each argument through the integer and boolean parsers.
void CommandLine(std::string_view data);

// The HTML page with hostile texts: paths, author names and tool names taken from the input.
void Page(std::string_view data);

}  // namespace kestrova::fuzz
