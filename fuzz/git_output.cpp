#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "commit_listing.h"
#include "git/parse.h"
#include "git/trees.h"
#include "history/commit.h"
#include "targets.h"

namespace kestrova::fuzz {
namespace {

bool HexName(std::string_view s) {
  return (s.size() == 40 || s.size() == 64) &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A message read again: the CR of each CRLF goes, as on the first reading. Only a CR left before a
// LF by the first (from a CR CR LF) makes the two differ.
std::string ReadAgain(std::string_view message) {
  std::string out;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
    out += message[i];
  }
  return out;
}

std::string Shown(const history::Change& c) {
  return std::string(1, static_cast<char>(c.Kind)) + " \"" + c.From + "\" \"" + c.Path + "\"";
}

// What every commit read from a listing holds, whatever the listing.
void RequireWellFormed(const history::Commit& c) {
  Require(HexName(c.Hash), "a commit read with the hash \"" + c.Hash + "\"");
  for (const std::string& p : c.Parents)
    Require(HexName(p), "commit " + c.Hash + " read with the parent \"" + p + "\"");
  Require(c.Author.find('\n') == std::string::npos, "commit " + c.Hash + " read with a line feed in its author");
  Require(c.Time >= 0, "commit " + c.Hash + " read with a time before 1970");
  Require(c.Message.find_last_not_of(" \t\n\v\f\r") + 1 == c.Message.size(),
          "commit " + c.Hash + " read with white space at the end of its message");
  for (const history::Change& change : c.Changes) {
    const bool moved = change.Kind == history::ChangeKind::Renamed || change.Kind == history::ChangeKind::Copied;
    Require(moved || change.From.empty(), "commit " + c.Hash + " read with a source path for " + Shown(change));
  }
}

// The commit read again from the listing written for `first` is `first`.
void RequireSame(const history::Commit& first, const history::Commit& again) {
  const std::string of = "commit " + first.Hash + " written and read again: ";
  Require(again.Hash == first.Hash, of + "hash " + again.Hash);
  Require(again.Parents == first.Parents, of + "its parents changed");
  Require(again.Author == first.Author, of + "author \"" + first.Author + "\" read as \"" + again.Author + "\"");
  Require(again.Committer == first.Committer && again.CommitterEmail == first.CommitterEmail,
          of + "committer \"" + first.Committer + " <" + first.CommitterEmail + ">\" read as \"" + again.Committer +
              " <" + again.CommitterEmail + ">\"");
  Require(again.Time == first.Time,
          of + "time " + std::to_string(first.Time) + " read as " + std::to_string(again.Time));
  Require(again.Subject == first.Subject, of + "subject \"" + first.Subject + "\" read as \"" + again.Subject + "\"");
  Require(again.Message == ReadAgain(first.Message),
          of + "message \"" + first.Message + "\" read as \"" + again.Message + "\"");
  Require(again.Changes.size() == first.Changes.size(),
          of + std::to_string(first.Changes.size()) + " changes read as " + std::to_string(again.Changes.size()));
  for (std::size_t i = 0; i < first.Changes.size(); ++i) {
    const history::Change &a = first.Changes[i], &b = again.Changes[i];
    Require(a.Kind == b.Kind && a.From == b.From && a.Path == b.Path, of + Shown(a) + " read as " + Shown(b));
  }
}

}  // namespace

void GitOutput(std::string_view data) {
  const std::vector<std::string> lines = git::SplitLines(data);
  (void)git::SplitNul(data);
  (void)git::NonBlankLines(lines);
  (void)git::ParseMarkedPaths(data);

  // The bytes as the window's listing. What reads as commits is written back in the listing's
  // format, which must read as the same commits.
  if (const auto commits = history::ParseCommits(data)) {
    std::vector<ListedCommit> listed;
    for (const history::Commit& c : *commits) {
      RequireWellFormed(c);
      listed.push_back(Listed(c));
    }
    const auto again = history::ParseCommits(Listing(listed));
    Require(again.has_value(), "commits read from a listing are not read again once written");
    Require(again->size() == commits->size(),
            std::to_string(commits->size()) + " commits written read as " + std::to_string(again->size()));
    for (std::size_t i = 0; i < commits->size(); ++i) RequireSame((*commits)[i], (*again)[i]);
  }

  // The same bytes as a tree object (as `git cat-file --batch` gives it) with either hash length:
  // every entry read is found again by its name.
  for (const std::size_t oidBytes : {20, 32}) {
    auto tree = git::Tree::Parse(std::string(data), oidBytes);
    if (!tree) continue;
    for (const git::TreeEntry& e : (*tree)->Entries()) {
      const git::TreeEntry* found = (*tree)->Find(e.name);
      Require(found != nullptr && found->name == e.name, "tree entry \"" + std::string(e.name) + "\" not found");
      Require(e.oid.size() == oidBytes, "a tree entry with a short object name");
      Require(git::HexToRaw(git::RawToHex(e.oid)) == e.oid, "an object name does not survive hex and back");
    }
  }
}

}  // namespace kestrova::fuzz
