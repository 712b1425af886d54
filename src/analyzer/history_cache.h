#pragma once
// What runs learned about a repository's history, kept between runs in the user's cache folder and
// never in the repository: the last-change dates of paths, by the commit the walk that found them
// started from. A commit's name fixes its whole ancestry, so an entry holds for as long as git
// shows the same parents; what could change them (replace refs, grafts, a shallow boundary) is part
// of the key, and entries made under another view are never read.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "git/view.h"
#include "platform/error.h"

namespace kestrova::analyzer {

using PathDates = std::unordered_map<std::string, std::string>;

// $XDG_CACHE_HOME/kestrova when XDG_CACHE_HOME is an absolute path, else $HOME/.cache/kestrova;
// nullopt when neither can be named.
std::optional<std::string> DefaultCacheDir();

// The bounds: commits kept per repository, and the bytes of all repositories' files together (the
// least recently used go first).
inline constexpr size_t kCacheEntriesPerRepository = 4;
inline constexpr uint64_t kCacheMaxBytes = uint64_t{512} << 20;

class HistoryCache {
 public:
  // The cache file of the repository `id` names, under dir, read now. A file that is not one of
  // ours, is damaged or cut short, or was made under another view is ignored; the next write
  // replaces it.
  static std::shared_ptr<HistoryCache> Open(const std::string& dir, const git::HistoryIdentity& id);

  // The dates a walk from this commit (full hexadecimal name) found, path by path; null when none
  // were kept.
  const PathDates* LastChanges(std::string_view commit) const;

  // Keeps these dates (paths[i] last changed at dates[i]) for the commit, beside any kept for it,
  // and writes the file back whole under a temporary name, merged with what another run may have
  // written meanwhile; then the cache folder is brought back under kCacheMaxBytes.
  Status AddLastChanges(const std::string& commit, const std::vector<std::string>& paths,
                        const std::vector<std::string>& dates);

  const std::string& File() const { return file_; }
  // Whether a file was there but could not be trusted (foreign, damaged, cut short).
  bool Rejected() const { return rejected_; }

 private:
  using Entries = std::vector<std::pair<std::string, PathDates>>;  // newest first
  // The entries of the file as it is now: nullopt when it is absent or cannot be trusted.
  std::optional<Entries> read(bool& rejected) const;
  std::string encode() const;

  std::string dir_, file_, view_;
  Entries entries_;
  bool rejected_ = false;
};

struct ClearedCache {
  size_t Files = 0;
  uint64_t Bytes = 0;
};

// Removes every file the cache keeps under dir (and temporary files of writes cut short).
Expected<ClearedCache> ClearCache(const std::string& dir);

}  // namespace kestrova::analyzer
