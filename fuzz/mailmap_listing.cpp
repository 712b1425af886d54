#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "git/parse.h"
#include "platform/gofmt.h"
#include "targets.h"

namespace kestrova::fuzz {
namespace {

struct Commit {
  std::string hash;
  std::string name;  // %aN: the author as the repository's .mailmap names them
  std::vector<std::string> paths;
  std::string message;  // %B
};

// A path as git prints it in a name listing with core.quotePath on: in double quotes, with C escapes
// and octal bytes, when it holds a control character, a quote, a backslash or a byte above 0x7f.
std::string Quoted(std::string_view path) {
  bool plain = true;
  for (unsigned char c : path) plain = plain && c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
  if (plain) return std::string(path);
  std::string out = "\"";
  for (unsigned char c : path) {
    switch (c) {
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          char oct[5];
          std::snprintf(oct, sizeof oct, "\\%03o", c);
          out += oct;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// A message as its record keeps it: the line feeds git printed without the CR before each (as
// lines are read), and nothing after its last visible character.
std::string Normalized(std::string_view message) {
  std::string out;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
    out += message[i];
  }
  while (!out.empty() && std::string_view(" \t\n\v\f\r").find(out.back()) != std::string_view::npos) out.pop_back();
  return out;
}

// Commits separated by NUL bytes; in each, the first line is the author, the lines up to the first
// blank one the paths it changed, the rest its message.
std::vector<Commit> Commits(std::string_view data) {
  std::vector<Commit> commits;
  for (std::string_view chunk : Split(data, '\0')) {
    Commit c;
    char hash[41];
    std::snprintf(hash, sizeof hash, "%040llx",
                  static_cast<unsigned long long>((commits.size() + 1) * 0x9e3779b97f4a7c15ull));
    c.hash = hash;
    const std::size_t nl = chunk.find('\n');
    // git trims a .mailmap name; white space of any kind at its ends is not part of a name here.
    c.name = platform::TrimSpace(chunk.substr(0, nl));
    chunk = nl == std::string_view::npos ? std::string_view() : chunk.substr(nl + 1);
    while (!chunk.empty()) {
      const std::size_t end = chunk.find('\n');
      const std::string_view path = chunk.substr(0, end);
      chunk = end == std::string_view::npos ? std::string_view() : chunk.substr(end + 1);
      if (path.empty()) break;
      c.paths.emplace_back(path);
    }
    c.message = chunk;
    commits.push_back(std::move(c));
  }
  return commits;
}

std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += "\"" + s + "\" ";
  return out;
}

}  // namespace

// The listings an analysis run reads, as git prints them for the commits the input describes with
// --mailmap on (%aN for %an): whatever the .mailmap names an author, every reader must get back the
// commits, authors, paths and messages it was given.
void MailmapListing(std::string_view data) {
  const std::vector<Commit> commits = Commits(data);

  // --format=format:%x01%aN --name-only
  std::string names;
  // --format=format:%H::%aN, -z --format=format:%H%x00%aN%x00%B, --format=format:%aN
  std::string hashAuthors, records, authors;
  // --merges --diff-merges=first-parent --name-only --format=format:%x01%H::%aN
  std::string merges;
  std::vector<std::vector<std::string>> groups;
  std::vector<std::string> allPaths, authorNames;
  for (std::size_t i = 0; i < commits.size(); ++i) {
    const Commit& c = commits[i];
    const std::string sep = i == 0 ? "" : "\n";
    names += sep + "\x01" + c.name + "\n";
    merges += sep + "\x01" + c.hash + "::" + c.name + "\n";
    for (const std::string& p : c.paths) {
      names += Quoted(p) + "\n";
      merges += Quoted(p) + "\n";
    }
    hashAuthors += sep + c.hash + "::" + c.name;
    records += (i == 0 ? std::string() : std::string(1, '\0')) + c.hash + '\0' + c.name + '\0' + c.message;
    authors += sep + c.name;
    if (!c.paths.empty()) groups.push_back(c.paths);
    allPaths.insert(allPaths.end(), c.paths.begin(), c.paths.end());
    if (!c.name.empty()) authorNames.push_back(c.name);
  }

  const auto blocks = git::ParseAuthorsWithFiles(git::SplitLines(names));
  Require(blocks.size() == commits.size(), "authored listing: " + std::to_string(commits.size()) + " commits read as " +
                                               std::to_string(blocks.size()) + " author blocks");
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    Require(blocks[i].Author == commits[i].name,
            "authored listing: author \"" + commits[i].name + "\" read as \"" + blocks[i].Author + "\"");
    Require(blocks[i].Paths == commits[i].paths,
            "authored listing: paths " + Join(commits[i].paths) + "read as " + Join(blocks[i].Paths));
  }

  const auto paths = git::NameOnlyPaths(git::SplitLines(names));
  Require(paths == allPaths, "name listing: paths " + Join(allPaths) + "read as " + Join(paths));

  const auto readGroups = git::ParseCommitGroups(git::SplitLines(names));
  if (readGroups != groups) {
    std::string msg = "marked listing: commits";
    for (const auto& g : groups) msg += " [ " + Join(g) + "]";
    msg += " read as";
    for (const auto& g : readGroups) msg += " [ " + Join(g) + "]";
    Finding(msg);
  }

  const auto pairs = git::ParseHashAuthors(git::SplitLines(hashAuthors));
  Require(pairs.size() == commits.size(), "hash and author listing: " + std::to_string(commits.size()) +
                                              " commits read as " + std::to_string(pairs.size()));
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    Require(pairs[i].Hash == commits[i].hash && pairs[i].Author == commits[i].name,
            "hash and author listing: author \"" + commits[i].name + "\" read as \"" + pairs[i].Author + "\"");
  }

  const auto read = git::ParseRecords(records);
  Require(read.size() == commits.size(), "message records: " + std::to_string(commits.size()) + " commits read as " +
                                             std::to_string(read.size()) + " records");
  for (std::size_t i = 0; i < read.size(); ++i) {
    Require(read[i].Hash == commits[i].hash, "message records: hash \"" + read[i].Hash + "\" read");
    Require(read[i].Author == commits[i].name,
            "message records: author \"" + commits[i].name + "\" read as \"" + read[i].Author + "\"");
    Require(read[i].Message == Normalized(commits[i].message),
            "message records: message \"" + commits[i].message + "\" read as \"" + read[i].Message + "\"");
  }

  const auto readMerges = git::ParseMergeChanges(git::SplitLines(merges));
  Require(readMerges.size() == commits.size(),
          "merge listing: " + std::to_string(commits.size()) + " merges read as " + std::to_string(readMerges.size()));
  for (std::size_t i = 0; i < readMerges.size(); ++i) {
    Require(
        readMerges[i].Merge.Hash == commits[i].hash && readMerges[i].Merge.Author == commits[i].name &&
            readMerges[i].Changed == !commits[i].paths.empty(),
        "merge listing: merge by \"" + commits[i].name + "\" read as one by \"" + readMerges[i].Merge.Author + "\"");
  }

  Require(git::NonBlankLines(git::SplitLines(authors)) == authorNames,
          "author listing: " + Join(authorNames) + "read as " + Join(git::NonBlankLines(git::SplitLines(authors))));
}

}  // namespace kestrova::fuzz
