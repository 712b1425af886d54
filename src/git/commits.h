#pragma once
// The commits reachable from HEAD with their parents, committer timestamp, tree, committer date and
// author name, from one streamed `git rev-list` read only as far as callers ask.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "git/git.h"

namespace kestrova::git {

struct CommitRecord {
  std::string hash;          // full hexadecimal object name
  std::string tree;          // %T
  std::string isoDate;       // %cI, the committer date as `git log --format=%cI` prints it
  std::string author;        // %an
  uint64_t date = 0;         // the committer timestamp git's own walks order commits by
  uint32_t firstParent = 0;  // into the parent index list
  uint32_t parentCount = 0;
  uint32_t position = 0;  // place in the listing: HEAD is 0
  bool listed = false;    // known so far only as somebody's parent
};

class CommitListing {
 public:
  CommitListing(Git plain, Context ctx);
  ~CommitListing();
  CommitListing(const CommitListing&) = delete;
  CommitListing& operator=(const CommitListing&) = delete;

  // The commit HEAD names (the first listed); nullopt when nothing could be listed.
  std::optional<uint32_t> Head();
  // The commit with this full name, reading on until it is listed; nullopt when the listing ends first.
  std::optional<uint32_t> Find(std::string_view hash);
  // Reads on until commit i (met as a parent) is listed; false when the listing ends first.
  bool Load(uint32_t i);
  const CommitRecord& At(uint32_t i) const { return commits_[i]; }
  std::span<const uint32_t> Parents(uint32_t i) const {
    return std::span<const uint32_t>(parents_).subspan(commits_[i].firstParent, commits_[i].parentCount);
  }

 private:
  bool ReadOne();
  uint32_t Intern(std::string_view hash);

  Git git_;
  Context ctx_;
  std::unique_ptr<Stream> stream_;
  bool started_ = false;
  bool ended_ = false;
  std::vector<CommitRecord> commits_;
  std::vector<uint32_t> parents_;
  std::unordered_map<std::string_view, uint32_t> index_;  // views into commits_[i].hash
  std::optional<uint32_t> head_;
  size_t listed_ = 0;
  std::string header_, fields_;
};

}  // namespace kestrova::git
