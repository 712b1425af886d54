/*
 * Cuts text that git printed into strings, moving forward through it once. The results are copies,
 * so they stay valid after the output is gone. No reader reports malformed input: where the last
 * separator is missing, the remaining text counts as the last piece.
 */
#include "git/parse.h"

#include "platform/format.h"

namespace kestrova::git {

std::vector<std::string> SplitLines(std::string_view out) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    size_t end = nl == std::string_view::npos ? out.size() : nl;
    size_t len = end - pos;
    // The length test keeps an empty line from looking at the byte before its own start. One CR at
    // most is dropped, so "a\r\r\n" gives "a\r".
    if (len > 0 && out[end - 1] == '\r') --len;
    lines.emplace_back(out.substr(pos, len));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

std::vector<std::string> SplitNul(std::string_view out) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t z = out.find('\0', pos);
    size_t end = z == std::string_view::npos ? out.size() : z;
    if (end > pos) parts.emplace_back(out.substr(pos, end - pos));
    if (z == std::string_view::npos) break;
    pos = z + 1;
  }
  return parts;
}

std::vector<std::string> NonBlankLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const auto& line : lines) {
    std::string_view t = platform::TrimSpace(line);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

namespace {
// The next NUL-ended field of out, removed from it; the rest of out when no NUL follows.
std::string_view NextField(std::string_view& out) {
  const size_t z = out.find('\0');
  const std::string_view field = out.substr(0, z);
  // Only the view moves on, not the text under it, so the field already taken stays valid.
  out.remove_prefix(z == std::string_view::npos ? out.size() : z + 1);
  return field;
}
}  // namespace

std::vector<std::string> ParseMarkedPaths(std::string_view out) {
  // Every field ends with a NUL, the empty ones included.
  std::vector<std::string> marked;
  while (!out.empty()) {
    const std::string_view path = NextField(out);
    NextField(out);  // the attribute's name
    const std::string_view value = NextField(out);
    // A path's records are adjacent, so comparing with the last one kept is enough: "a" with two
    // attributes set is added at the first and skipped at the second.
    if ((value == "set" || value == "true") && (marked.empty() || marked.back() != path)) marked.emplace_back(path);
  }
  return marked;
}

}  // namespace kestrova::git
