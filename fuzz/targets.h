#pragma once
// The fuzzed entry points: each takes one input as bytes and feeds it to a reader of outside input.
// A crash, a sanitizer report, a hang or a broken promise (check.h) is a finding; a returned error
// is not. The same functions replay every kept input in the normal tests.
#include <string_view>

namespace kestrova::fuzz {

// git's outputs as the run reads them: the window's listing (`git log -z --name-status`,
// history::ParseCommits), whose commits must be well formed and read the same once written back;
// lines, NUL-separated ls-files, check-attr output, and tree objects.
void GitOutput(std::string_view data);

// The settings file and the queue files: the JSON readers of hub settings and payloads.
void JsonReaders(std::string_view data);

// A report written earlier, as --baseline reads it (analyzer::ReadReport); compared with itself it
// moves nothing.
void BaselineReport(std::string_view data);

// The command line: NUL-separated arguments through the integer and boolean parsers and through
// the program's own commands and flags.
void CommandLine(std::string_view data);

// The HTML page with hostile texts: paths, author names and tool names taken from the input.
void Page(std::string_view data);

// Path patterns (--include, --exclude) against paths, one per line; see path_match.cpp.
void PathMatch(std::string_view data);

// `git check-attr -z` output, as given and as git writes it for the attributes described.
void CheckAttr(std::string_view data);

// The window's listing with --mailmap, written as git writes it for the commits described (authors,
// changed paths with their status, messages); ParseCommits must give each back.
void MailmapListing(std::string_view data);

// The body of a history cache file, framed as the program writes it (history/cache.cpp), read and
// written back.
void HistoryCacheFile(std::string_view data);

// A policy file (policy::Parse): a policy read is written back (ToTOML, as config init and show write
// it) as a file that reads the same policy.
void PolicyFile(std::string_view data);

}  // namespace kestrova::fuzz
