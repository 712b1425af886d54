#pragma once
// The report as GitHub-flavoured Markdown (--output=markdown), for a CI job summary or a pull or
// merge request comment: a title naming the repository and window, what the run read, each
// section's severity, every analysis's top findings as a table, what moved since a baseline, and
// the program's version. Nothing read from the repository can make a link, a mention, HTML or a
// table cell of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analyzer/model.h"

namespace kestrova::cli {

// Findings shown per analysis unless --max-results says otherwise: a comment is read at a glance.
inline constexpr int64_t kMarkdownRows = 5;
// GitHub refuses a comment longer than 65,536 characters; a byte is at most one character.
inline constexpr size_t kMarkdownLimit = 65536;

struct MarkdownStyle {
  int64_t Rows = kMarkdownRows;   // findings per analysis (all of them when below 1)
  size_t Limit = kMarkdownLimit;  // bytes; a longer report is cut at a line and says so
};

// Outside text (a path, a name, the repository's path) as Markdown that renders as exactly that
// text, as the terminal shows it (platform::VisibleText: controls and line breaks as escapes):
// every ASCII punctuation character backslash-escaped (no emphasis, code, link, HTML, entity or
// table cell), and a word joiner (U+2060) cutting what a forge links in plain text: "://",
// "www.", "@name" and e-mail addresses, "#123" and "GH-123".
std::string EscapeMarkdown(std::string_view text);

std::string renderMarkdown(const std::string& repoPath, int64_t months, const analyzer::Report& report,
                           std::string_view version, const MarkdownStyle& style = {});

}  // namespace kestrova::cli
