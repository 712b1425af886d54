#pragma once
// The window's listing written as git prints it (`git log -z --name-status` with
// git::CommitLogFormat; history/commit.cpp says how its bytes fall), for the targets that hand
// history::ParseCommits a listing they know the commits of.
#include <string>
#include <string_view>
#include <vector>

#include "history/commit.h"

namespace kestrova::fuzz {

struct ListedChange {
  std::string status;  // as git prints it: "M", "R087", ...
  std::string from;    // written only for a rename or copy
  std::string path;
};

struct ListedCommit {
  std::string hash;
  std::vector<std::string> parents;
  std::string author, committer, committerEmail, time, subject, message;  // %an, %cn, %ce, %ct, %s and %B
  std::vector<ListedChange> changes;
};

inline std::string Listing(const std::vector<ListedCommit>& commits) {
  std::string out;
  for (std::size_t i = 0; i < commits.size(); ++i) {
    const ListedCommit& c = commits[i];
    if (i > 0) out += '\0';
    std::string parents;
    for (const std::string& p : c.parents) parents += (parents.empty() ? "" : " ") + p;
    for (const std::string_view field :
         {std::string_view(c.hash), std::string_view(parents), std::string_view(c.author),
          std::string_view(c.committer), std::string_view(c.committerEmail), std::string_view(c.time),
          std::string_view(c.subject), std::string_view(c.message)}) {
      out += field;
      out += '\0';
    }
    if (!c.changes.empty()) out += '\n';
    for (const ListedChange& change : c.changes) {
      out += change.status;
      out += '\0';
      if (change.status.starts_with('R') || change.status.starts_with('C')) {
        out += change.from;
        out += '\0';
      }
      out += change.path;
      out += '\0';
    }
  }
  return out;
}

// A parsed commit as the listing it came from would have it, its statuses as bare letters.
inline ListedCommit Listed(const history::Commit& c) {
  ListedCommit l{c.Hash,    c.Parents, c.Author, c.Committer, c.CommitterEmail, std::to_string(c.Time),
                 c.Subject, c.Message, {}};
  for (const history::Change& change : c.Changes) {
    l.changes.push_back({std::string(1, static_cast<char>(change.Kind)), change.From, change.Path});
  }
  return l;
}

}  // namespace kestrova::fuzz
