#pragma once
// The window's commits as records: one parse of git's listing (git::CommitLogFormat with -z and
// --name-status), kept once for every analysis of a run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::history {

// What a commit did to one path, as git's name-status letters say it.
enum class ChangeKind : char {
  Added = 'A',
  Modified = 'M',
  Deleted = 'D',
  Renamed = 'R',
  Copied = 'C',
  TypeChanged = 'T',  // a file became a link, a submodule, ...
  Other = 'X',        // any other letter git may print
};

struct Change {
  ChangeKind Kind = ChangeKind::Modified;
  std::string Path;  // byte-exact: the path after the change (the one removed, for a deletion)
  std::string From;  // a rename or copy: the path it came from; else empty
};

struct Commit {
  std::string Hash;
  std::vector<std::string> Parents;
  std::string Author;  // as git printed it (%an, or %aN with --mailmap)
  // Who wrote the commit object (%cn, %ce, never mapped): a forge that squash-merges a pull request
  // commits it under its own name.
  std::string Committer, CommitterEmail;
  int64_t Time = 0;  // committer time, seconds since 1970
  std::string Subject;
  // The whole message without the CR of each CRLF and without white space at its end.
  std::string Message;
  // What it changed against its parent. git lists nothing for a merge, except under the run's
  // folders, where a merge lists what it changed there against its first parent.
  std::vector<Change> Changes;

  bool IsMerge() const { return Parents.size() >= 2; }
};

// The commits of a listing in git's order; nullopt for output that is not in the listing's format.
std::optional<std::vector<Commit>> ParseCommits(std::string_view out);

}  // namespace kestrova::history
