#pragma once
// The commits one merge brought in, computed for every merge from the run's commit listing (git
// itself is asked per merge only where the listing cannot answer: git/window.h).
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/commits.h"
#include "git/window.h"

namespace kestrova::history {

using git::MergedAuthorSet;

// What `git log <hash>^1..<hash>` lists, commit for commit, computed from the listing by walking
// the range the way git does: newest committer timestamp first, stopping a few commits after
// everything left is known to be reachable from the first parent. That stop is a heuristic which
// clock skew can mislead into listing commits the first parent does reach; git prints them, and so
// does this. nullopt when the listing cannot answer (it ended early, or the hash is not in it):
// the caller then asks git itself.
// Counts one commit's author into s as git::MergedAuthors reads git's output: the name trimmed, a
// blank one not counted.
void CountAuthor(MergedAuthorSet& s, std::string_view author);

class MergeRanges {
 public:
  explicit MergeRanges(git::CommitListing& listing) : listing_(listing) {}
  std::optional<std::vector<uint32_t>> Range(std::string_view mergeHash);

  // The author set and count of a range, as git::MergedAuthors reads them from git's output.
  MergedAuthorSet Authors(const std::vector<uint32_t>& range) const;
  git::CommitListing& Listing() { return listing_; }

 private:
  enum : uint8_t { kUninteresting = 1, kSeen = 2, kAdded = 4, kParsed = 8 };
  uint8_t& flags(uint32_t c);
  bool parse(uint32_t c);
  void markParentsUninteresting(uint32_t c);

  git::CommitListing& listing_;
  std::vector<uint32_t> epoch_;
  std::vector<uint8_t> flags_;
  uint32_t walk_ = 0;
};

}  // namespace kestrova::history
