#pragma once
// The commits reachable from HEAD with their parents, committer timestamp, tree, committer date and
// author name, from one streamed `git rev-list` read only as far as callers ask.
//
// A listing of the whole history holds every commit of it, so each is kept compact: object names as
// raw bytes in blocks that never move, the committer date text as its time zone (the text is made
// again from the timestamp; any other text is kept as it came), the author as an index into the
// names met.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "git/git.h"
#include "platform/executor.h"

namespace kestrova::git {

class CommitListing {
 public:
  CommitListing(Git plain, Context ctx);
  ~CommitListing();
  CommitListing(const CommitListing&) = delete;
  CommitListing& operator=(const CommitListing&) = delete;

  // Starts git's listing now and reads it on one of the program's workers, so that git walks the history
  // while the caller waits on other work; the first Head, Find or Load stops the reading where it
  // is and goes on from there. Does nothing once the listing has been asked anything.
  void ReadAhead();
  // Ends the reading ahead, if any, where it is: from here on only the caller's thread reads.
  void StopReadingAhead() {
    asked_ = true;
    if (readingAhead_) {
      stopAhead_ = true;
      ahead_.Wait();
      readingAhead_ = false;
    }
  }

  // The commit HEAD names (the first listed); nullopt when nothing could be listed.
  std::optional<uint32_t> Head();
  // The commit with this full name, reading on until it is listed; nullopt when the listing ends first.
  std::optional<uint32_t> Find(std::string_view hash);
  // Reads on until commit i (met as a parent) is listed; false when the listing ends first.
  bool Load(uint32_t i);

  // Any commit met so far, listed or met only as a parent: its full hexadecimal object name.
  std::string Hash(uint32_t i) const;
  // The rest is known once commit i is listed (Load).
  std::string_view TreeRaw(uint32_t i) const { return {name(i) + hashBytes_, hashBytes_}; }  // %T, raw
  std::string IsoDate(uint32_t i) const;  // %cI, the committer date as `git log --format=%cI` prints it
  std::string_view Author(uint32_t i) const { return authors_[meta(i).author]; }  // %an
  uint64_t Date(uint32_t i) const { return meta(i).date; }          // the timestamp git's own walks order by
  uint32_t Position(uint32_t i) const { return meta(i).position; }  // place in the listing: HEAD is 0
  std::span<const uint32_t> Parents(uint32_t i) const {
    return std::span<const uint32_t>(parents_).subspan(meta(i).firstParent, meta(i).parentCount);
  }

 private:
  struct record {
    uint64_t date;
    uint32_t firstParent;  // into parents_
    uint32_t position;     // kUnlisted while known only as somebody's parent
    uint32_t author;       // into authors_
    uint16_t zone;         // the date text's time zone (see commits.cpp)
    uint16_t parentCount;
  };
  static constexpr uint32_t kUnlisted = UINT32_MAX;
  // Records and names live in blocks of 2^kBlockBits commits, allocated as the listing grows.
  static constexpr unsigned kBlockBits = 14;
  static constexpr uint32_t kBlockMask = (1u << kBlockBits) - 1;

  const record& meta(uint32_t i) const { return records_[i >> kBlockBits][i & kBlockMask]; }
  record& meta(uint32_t i) { return records_[i >> kBlockBits][i & kBlockMask]; }
  // The commit's raw object name, followed by its tree's.
  const char* name(uint32_t i) const { return names_[i >> kBlockBits].get() + (i & kBlockMask) * 2 * hashBytes_; }
  char* name(uint32_t i) { return names_[i >> kBlockBits].get() + (i & kBlockMask) * 2 * hashBytes_; }

  bool Start();
  bool ReadOne();
  bool Malformed();
  std::optional<uint32_t> Lookup(std::string_view raw) const;
  uint32_t Intern(std::string_view raw);
  uint32_t InternAuthor(std::string_view name);

  Git git_;
  Context ctx_;
  std::unique_ptr<Stream> stream_;
  bool started_ = false;
  bool ended_ = false;
  size_t hashBytes_ = 0;  // 20 for SHA-1, 32 for SHA-256: set by the first line
  uint32_t count_ = 0;
  std::vector<std::unique_ptr<record[]>> records_;
  std::vector<std::unique_ptr<char[]>> names_;
  std::vector<uint32_t> parents_;
  std::vector<uint32_t> slots_;  // open addressing by raw name: commit + 1, 0 when free
  std::deque<std::string> authors_;
  std::unordered_map<std::string_view, uint32_t> authorIndex_;  // views into authors_
  std::unordered_map<uint32_t, std::string> oddDates_;          // date texts not made again
  std::optional<uint32_t> head_;
  uint32_t listed_ = 0;
  std::string header_, fields_, raw_;
  std::vector<uint32_t> ids_;
  bool asked_ = false;
  platform::Task ahead_;
  std::atomic<bool> stopAhead_{false};
  bool readingAhead_ = false;
};

}  // namespace kestrova::git
