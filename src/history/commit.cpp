#include "history/commit.h"

#include <algorithm>

#include "platform/numbers.h"

namespace kestrova::history {
namespace {

bool isHexName(std::string_view s) {
  return (s.size() == 40 || s.size() == 64) &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string tidyMessage(std::string_view raw) {
  std::string m;
  m.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    m += raw[i];
  }
  m.resize(m.find_last_not_of(" \t\n\v\f\r") + 1);
  return m;
}

ChangeKind kindOf(char letter) {
  switch (letter) {
    case 'A':
    case 'M':
    case 'D':
    case 'R':
    case 'C':
    case 'T':
      return static_cast<ChangeKind>(letter);
    default:
      return ChangeKind::Other;
  }
}

}  // namespace

// Each commit is eight fields, each ended by a NUL: hash, parents, author, committer name and
// email, committer time, subject and raw message. When it changed anything, a line feed follows, then for each path its
// status
// ("M", "R100", ...) and its name, both ended by a NUL, a rename or copy with the name it came from
// before the new one. A NUL comes between two commits. git prints none of these with a NUL inside:
// it cuts a message, and so its subject, at the first, reads no name holding one, and no path can
// hold one; no status starts with a NUL, so the NUL between commits stands where a status would.
std::optional<std::vector<Commit>> ParseCommits(std::string_view out) {
  std::vector<Commit> commits;
  size_t at = 0;
  const auto field = [&]() -> std::optional<std::string_view> {
    const size_t nul = out.find('\0', at);
    if (nul == std::string_view::npos) return std::nullopt;
    const std::string_view f = out.substr(at, nul - at);
    at = nul + 1;
    return f;
  };
  while (at < out.size()) {
    std::string_view f[8];
    for (std::string_view& v : f) {
      auto next = field();
      if (!next) return std::nullopt;
      v = *next;
    }
    const auto [hash, parents, author, committer, committerEmail, time, subject, message] = f;
    if (!isHexName(hash) || author.find('\n') != std::string_view::npos ||
        committer.find('\n') != std::string_view::npos || committerEmail.find('\n') != std::string_view::npos) {
      return std::nullopt;
    }
    // git prints no time for a committer line without one; the commit then reads as of 1970.
    auto seconds = isDigits(time) ? platform::numbers::ParseInt(time, 10) : Expected<int64_t>(0);
    if (!seconds) seconds = 0;
    Commit c;
    c.Hash = hash;
    for (size_t p = 0; p < parents.size();) {
      const size_t space = std::min(parents.find(' ', p), parents.size());
      const std::string_view parent = parents.substr(p, space - p);
      if (!isHexName(parent)) return std::nullopt;
      c.Parents.emplace_back(parent);
      p = space + 1;
      if (p == parents.size()) return std::nullopt;
    }
    c.Author = author;
    c.Committer = committer;
    c.CommitterEmail = committerEmail;
    c.Time = *seconds;
    c.Subject = subject;
    c.Message = tidyMessage(message);
    if (at < out.size() && out[at] == '\n') {
      ++at;
      while (at < out.size() && out[at] != '\0') {
        auto status = field();
        if (!status || status->empty()) return std::nullopt;
        Change change;
        change.Kind = kindOf(status->front());
        auto path = field();
        if (!path) return std::nullopt;
        if (change.Kind == ChangeKind::Renamed || change.Kind == ChangeKind::Copied) {
          change.From = *path;
          path = field();
          if (!path) return std::nullopt;
        }
        change.Path = *path;
        c.Changes.push_back(std::move(change));
      }
    }
    if (at < out.size()) {
      if (out[at] != '\0' || at + 1 == out.size()) return std::nullopt;
      ++at;
    }
    commits.push_back(std::move(c));
  }
  return commits;
}

}  // namespace kestrova::history
