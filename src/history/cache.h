#pragma once
// What runs learned about a repository's history, kept between runs in the user's cache folder and
// never in the repository: the last-change dates of paths, by the commit the walk that found them
// started from, the commits each merge brought in, and how old a commit of a head's history is. A commit's name fixes
// its whole ancestry, so an entry holds for as long as git shows the same parents; what could change them (replace
// refs, grafts, a shallow boundary) is part of the key, and entries made under another view are never read.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "git/functions.h"
#include "git/identity.h"
#include "platform/error.h"

namespace kestrova::history {

using PathDates = std::unordered_map<std::string, std::string>;

// $XDG_CACHE_HOME/kestrova when XDG_CACHE_HOME is an absolute path, else $HOME/.cache/kestrova;
// nullopt when neither can be named.
std::optional<std::string> DefaultCacheDir();

// The bounds: starting commits kept per repository, and the bytes of all repositories' files
// together (the least recently used go first).
inline constexpr size_t kCacheEntriesPerRepository = 4;
inline constexpr uint64_t kCacheMaxBytes = uint64_t{512} << 20;

// One commit of what `git log <merge>^1..<merge>` lists, as the commit listing names it.
struct RangeCommit {
  std::string Hash;
  std::string Author;  // %an, untrimmed

  bool operator==(const RangeCommit&) const = default;
};
using MergeRange = std::vector<RangeCommit>;

// The functions one run found inside some files, file by file in the order asked.
using FunctionLists = std::vector<std::pair<std::string, std::vector<git::FunctionChange>>>;

// The key of FunctionLists: a digest of the head, the files, the commits and the count per file.
Expected<std::string> FunctionsKey(const std::string& head, const std::vector<std::string>& files,
                                   const std::vector<std::string>& commits, size_t perFile);

// Kept per repository: the dates of the four latest starting commits, an old commit's time for the
// four latest heads, and the ranges of up to kCacheMerges merges.
inline constexpr size_t kCacheMerges = 100000;

class HistoryCache {
 public:
  // The cache file of the repository `id` names, under dir, read now. A file that is not one of
  // ours, is damaged or cut short, or was made under another view is ignored; the next Save
  // replaces it. Only the old commits are taken from it now: the rest is read by Load.
  static std::shared_ptr<HistoryCache> Open(const std::string& dir, const git::HistoryIdentity& id);
  // Reads the dates and ranges of the file Open read, once; from any thread (the accessors and Save
  // call it, and wait for a Load under way).
  void Load() const;

  // What the file held when it was opened (not what this run adds), safe to read from any thread.
  // The dates a walk from this commit (full hexadecimal name) found, path by path; null when none
  // were kept.
  const PathDates* LastChanges(std::string_view commit) const;
  // The range of this merge; null when none was kept.
  const MergeRange* Merge(std::string_view merge) const;
  // The committer time of a commit of this commit's history, kept when a run found it older than
  // its window's start; nullopt when none was kept.
  std::optional<int64_t> OlderCommit(std::string_view commit) const;
  // The functions found for this key; null when none were kept.
  const FunctionLists* Functions(std::string_view key) const;
  // Whether the file holds last-change dates of any commit; known from Open on, without Load.
  bool KeepsLastChanges() const { return keepsDates_; }

  // Found by this run, kept by Save; from any thread. Paths with a NUL byte and dates with a NUL or
  // a line feed are not kept.
  void AddLastChanges(const std::string& commit, const std::vector<std::string>& paths,
                      const std::vector<std::string>& dates);
  void AddMerge(const std::string& merge, MergeRange range);
  void AddOlderCommit(const std::string& commit, int64_t time);
  // A name with a line feed or a NUL, or a path with a NUL, keeps nothing.
  void AddFunctions(const std::string& key, FunctionLists lists);

  // Writes what was read and what was added, merged with what another run may have written
  // meanwhile, whole, under a temporary name renamed into place; then brings the cache folder back
  // under kCacheMaxBytes. With nothing added, only marks the file as used.
  Status Save();

  const std::string& File() const { return file_; }
  // Whether a file was there but could not be trusted (foreign, damaged, cut short).
  bool Rejected() const {
    Load();
    return rejected_;
  }

 private:
  struct Contents {
    std::vector<std::pair<std::string, int64_t>> older;            // newest first
    std::vector<std::pair<std::string, PathDates>> dates;          // newest first
    std::vector<std::pair<std::string, MergeRange>> merges;        // newest first
    std::vector<std::pair<std::string, FunctionLists>> functions;  // newest first
  };
  // The file as it is now: nullopt when it is absent or cannot be trusted (rejected then says which).
  std::optional<Contents> read(bool& rejected) const;
  // What follows the view line, when the file is whole, ours and made under this view.
  // `why` says, for the trace, why there is none.
  std::optional<std::string> verified(bool& rejected, std::string* why = nullptr) const;
  // The old commits at the front of the body, and the sections after them; false for a malformed one.
  static bool parseOlder(std::string_view& body, Contents& c);
  static bool parseEntries(std::string_view body, Contents& c);
  std::string encode(const Contents& c) const;

  std::string dir_, file_, view_;
  // What Open read: the old commits, then (after Load) the dates and ranges, which wait in unread_.
  mutable Contents read_;
  mutable std::string unread_;
  mutable std::once_flag loaded_;
  mutable std::unordered_map<std::string, size_t> mergeAt_;  // merge -> index in read_.merges
  mutable bool rejected_ = false;
  bool keepsDates_ = false;
  std::mutex mu_;
  Contents added_;
};

struct ClearedCache {
  size_t Files = 0;
  uint64_t Bytes = 0;
};

// Removes every file the cache keeps under dir (and temporary files of writes cut short).
Expected<ClearedCache> ClearCache(const std::string& dir);

}  // namespace kestrova::history
