/*
 * Turns captured git log output into the paths, authors, hashes and messages that tests compare
 * against. The listing readers go line by line, and those that group by commit let a line starting
 * with the 0x01 byte open a new one. ParseRecords instead consumes a single NUL-separated buffer
 * from the front through NextField. No state outlives a call, and input that does not fit is
 * skipped rather than reported.
 */
#include "support/listings.h"

#include "platform/format.h"

namespace kestrova::testing {

namespace {
bool IsNamesHeader(std::string_view line) {
  return line.starts_with(NamesHeaderByte);
}

// The next NUL-ended field of out, removed from it; the rest of out when no NUL follows.
std::string_view NextField(std::string_view& out) {
  const size_t z = out.find('\0');
  const std::string_view field = out.substr(0, z);
  // With no NUL the view is emptied outright: npos + 1 wraps to 0, which would remove nothing and
  // leave the loop in ParseRecords running forever.
  out.remove_prefix(z == std::string_view::npos ? out.size() : z + 1);
  return field;
}
}  // namespace

std::string UnquotePath(std::string_view line) {
  std::string_view s = line;
  // The size test also keeps a lone quote, which is both front and back, from turning into an
  // empty path.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::string(s);
  s = s.substr(1, s.size() - 2);
  std::string raw;
  raw.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // A backslash in last place has nothing to escape and is kept as it is.
    if (c != '\\' || i + 1 >= s.size()) {
      raw += c;
      continue;
    }
    char e = s[++i];
    switch (e) {
      case 'a':
        raw += '\a';
        break;
      case 'b':
        raw += '\b';
        break;
      case 'f':
        raw += '\f';
        break;
      case 'n':
        raw += '\n';
        break;
      case 'r':
        raw += '\r';
        break;
      case 't':
        raw += '\t';
        break;
      case 'v':
        raw += '\v';
        break;
      case '"':
        raw += '"';
        break;
      case '\\':
        raw += '\\';
        break;
      default:
        // A first digit of at most 3 keeps the value within one byte (\377 is 255).
        if (e >= '0' && e <= '3' && i + 2 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7' && s[i + 2] >= '0' &&
            s[i + 2] <= '7') {
          // For \303 this is 192 | 0 | 3 = 195, the byte 0xC3.
          raw += static_cast<char>(((e - '0') << 6) | ((s[i + 1] - '0') << 3) | (s[i + 2] - '0'));
          i += 2;
        } else {
          // An unknown escape or a short octal one keeps its backslash, so no input is lost.
          raw += '\\';
          raw += e;
        }
    }
  }
  return raw;
}

std::vector<std::string> NameOnlyPaths(const std::vector<std::string>& lines) {
  std::vector<std::string> paths;
  paths.reserve(lines.size());
  for (const auto& line : lines) {
    if (line.empty() || IsNamesHeader(line)) continue;
    paths.push_back(UnquotePath(line));
  }
  return paths;
}

std::vector<git::AuthoredPaths> ParseAuthorsWithFiles(const std::vector<std::string>& lines) {
  std::vector<git::AuthoredPaths> blocks;
  for (const auto& line : lines) {
    if (line.empty()) continue;
    if (IsNamesHeader(line)) {
      blocks.push_back({line.substr(1), {}});
      continue;
    }
    if (!blocks.empty()) blocks.back().Paths.push_back(UnquotePath(line));
  }
  return blocks;
}

std::vector<std::vector<std::string>> ParseCommitGroups(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> groups;
  std::vector<std::string> current;
  for (const auto& line : lines) {
    if (IsNamesHeader(line)) {
      if (!current.empty()) groups.push_back(std::move(current));
      // A moved-from vector has no guaranteed content, so it is cleared before reuse.
      current.clear();
      continue;
    }
    if (line.empty()) continue;
    current.push_back(UnquotePath(line));
  }
  // No header follows the last commit, so its group is closed here.
  if (!current.empty()) groups.push_back(std::move(current));
  return groups;
}

std::vector<git::HashAuthor> ParseHashAuthors(const std::vector<std::string>& lines) {
  std::vector<git::HashAuthor> out;
  for (const auto& line : lines) {
    std::string_view t = platform::TrimSpace(line);
    if (t.empty()) continue;
    size_t sep = t.find("::");
    if (sep == std::string_view::npos) continue;
    // Splitting at the first separator keeps an author such as "A::B" whole.
    out.push_back({std::string(t.substr(0, sep)), std::string(t.substr(sep + 2))});
  }
  return out;
}

std::vector<MergeChanges> ParseMergeChanges(const std::vector<std::string>& lines) {
  std::vector<MergeChanges> out;
  bool inMerge = false;
  for (const auto& line : lines) {
    if (line.starts_with('\x01')) {
      auto merge = ParseHashAuthors({line.substr(1)});
      // A malformed header also ends the previous merge, so the names after it are not credited to
      // that one.
      inMerge = !merge.empty();
      if (inMerge) out.push_back({std::move(merge.front()), false});
      continue;
    }
    if (inMerge && !line.empty()) out.back().Changed = true;
  }
  return out;
}

std::vector<git::MessageRecord> ParseRecords(std::string_view out) {
  std::vector<git::MessageRecord> records;
  while (!out.empty()) {
    const std::string_view hash = platform::TrimSpace(NextField(out));
    if (out.empty()) break;  // cut short before its author
    const std::string_view author = platform::TrimSpace(NextField(out));
    // The NUL after a message is the one between commits.
    const std::string_view message = NextField(out);
    // Checked only after all three fields are consumed, so the next record starts at its own hash.
    if (hash.empty()) continue;
    git::MessageRecord r{std::string(hash), std::string(author), {}};
    r.Message.reserve(message.size());
    for (size_t i = 0; i < message.size(); ++i) {
      if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
      r.Message += message[i];
    }
    // For an all-whitespace message npos + 1 wraps to 0 and leaves it empty.
    r.Message.resize(r.Message.find_last_not_of(" \t\n\v\f\r") + 1);
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace kestrova::testing
