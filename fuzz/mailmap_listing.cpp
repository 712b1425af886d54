#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "commit_listing.h"
#include "history/commit.h"
#include "platform/format.h"
#include "targets.h"

namespace kestrova::fuzz {
namespace {

// A message as its commit keeps it: without the CR of each CRLF, and nothing after its last
// visible character.
std::string Normalized(std::string_view message) {
  std::string out;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
    out += message[i];
  }
  while (!out.empty() && std::string_view(" \t\n\v\f\r").find(out.back()) != std::string_view::npos) out.pop_back();
  return out;
}

std::string Hash(std::size_t n) {
  char hash[41];
  std::snprintf(hash, sizeof hash, "%040llx", static_cast<unsigned long long>((n + 1) * 0x9e3779b97f4a7c15ull));
  return hash;
}

// A change as `git diff-tree --name-status` describes it: "<status>\t<path>", a status being a
// capital letter and perhaps a score ("R087"), and for a rename or copy "<status>\t<from>\t<to>".
// Any other line is a path modified.
ListedChange Described(std::string_view line) {
  std::size_t score = 1;
  while (score < line.size() && line[score] >= '0' && line[score] <= '9') ++score;
  if (line.empty() || line[0] < 'A' || line[0] > 'Z' || score >= line.size() || line[score] != '\t') {
    return {"M", "", std::string(line)};
  }
  const std::string_view status = line.substr(0, score), rest = line.substr(score + 1);
  if (line[0] != 'R' && line[0] != 'C') return {std::string(status), "", std::string(rest)};
  const std::size_t tab = rest.find('\t');
  if (tab == std::string_view::npos) return {"M", "", std::string(line)};
  return {std::string(status), std::string(rest.substr(0, tab)), std::string(rest.substr(tab + 1))};
}

history::ChangeKind KindOf(const ListedChange& c) {
  const std::string_view kinds = "AMDRCT";
  return kinds.find(c.status[0]) == std::string_view::npos ? history::ChangeKind::Other
                                                           : static_cast<history::ChangeKind>(c.status[0]);
}

// Commits separated by NUL bytes, newest first; in each, the first line is the author, the lines up
// to the first blank one what it changed (see Described), the rest its message, whose first line is
// its subject. Each commit's parent is the one after it, and every other commit has one outside
// the listing too (most of them merges); each is a second older than the one before.
std::vector<ListedCommit> Commits(std::string_view data) {
  const std::vector<std::string_view> chunks = Split(data, '\0');
  std::vector<ListedCommit> commits;
  for (std::string_view chunk : chunks) {
    const std::size_t n = commits.size();
    ListedCommit c;
    c.hash = Hash(n);
    if (n + 1 < chunks.size()) c.parents.push_back(Hash(n + 1));
    if (n % 2 == 1) c.parents.push_back(Hash(n + chunks.size()));
    c.time = std::to_string(1700000000 - static_cast<long long>(n));
    const std::size_t nl = chunk.find('\n');
    // git trims a .mailmap name; white space of any kind at its ends is not part of a name here.
    c.author = platform::TrimSpace(chunk.substr(0, nl));
    chunk = nl == std::string_view::npos ? std::string_view() : chunk.substr(nl + 1);
    while (!chunk.empty()) {
      const std::size_t end = chunk.find('\n');
      const std::string_view line = chunk.substr(0, end);
      chunk = end == std::string_view::npos ? std::string_view() : chunk.substr(end + 1);
      if (line.empty()) break;
      c.changes.push_back(Described(line));
    }
    c.message = chunk;
    c.subject = chunk.substr(0, chunk.find('\n'));
    if (c.subject.ends_with('\r')) c.subject.pop_back();
    commits.push_back(std::move(c));
  }
  return commits;
}

std::string Shown(history::ChangeKind kind, std::string_view from, std::string_view path) {
  return std::string(1, static_cast<char>(kind)) + " \"" + std::string(from) + "\" \"" + std::string(path) + "\"";
}

}  // namespace

// The window's listing, as git prints it for the commits the input describes with --mailmap on
// (%aN for %an): whatever the .mailmap names an author, the reader must get back each commit's
// hash, parents, author, time, subject, message and changes.
void MailmapListing(std::string_view data) {
  const std::vector<ListedCommit> commits = Commits(data);
  const auto read = history::ParseCommits(Listing(commits));
  Require(read.has_value(), "a listing of " + std::to_string(commits.size()) + " commits not read");
  Require(read->size() == commits.size(),
          std::to_string(commits.size()) + " commits read as " + std::to_string(read->size()));
  for (std::size_t i = 0; i < commits.size(); ++i) {
    const ListedCommit& want = commits[i];
    const history::Commit& got = (*read)[i];
    const std::string of = "commit " + want.hash + ": ";
    Require(got.Hash == want.hash, of + "read as " + got.Hash);
    Require(got.Parents == want.parents, of + "its parents changed");
    Require(got.Author == want.author, of + "author \"" + want.author + "\" read as \"" + got.Author + "\"");
    Require(std::to_string(got.Time) == want.time, of + "time " + want.time + " read as " + std::to_string(got.Time));
    Require(got.Subject == want.subject, of + "subject \"" + want.subject + "\" read as \"" + got.Subject + "\"");
    Require(got.Message == Normalized(want.message),
            of + "message \"" + want.message + "\" read as \"" + got.Message + "\"");
    Require(got.Changes.size() == want.changes.size(),
            of + std::to_string(want.changes.size()) + " changes read as " + std::to_string(got.Changes.size()));
    for (std::size_t j = 0; j < want.changes.size(); ++j) {
      const ListedChange& w = want.changes[j];
      const history::Change& g = got.Changes[j];
      Require(g.Kind == KindOf(w) && g.From == w.from && g.Path == w.path,
              of + Shown(KindOf(w), w.from, w.path) + " read as " + Shown(g.Kind, g.From, g.Path));
    }
  }
}

}  // namespace kestrova::fuzz
