#pragma once
// Tree objects read through one long-running `git cat-file --batch`, parsed, and kept in a bounded
// cache. Requests can be sent ahead (Want) so that git works while the caller compares.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "git/git.h"

namespace kestrova::git {

struct TreeEntry {
  std::string_view name;
  std::string_view oid;  // raw bytes
  uint32_t mode = 0;     // canonical: 040000, 0100644, 0100755, 0120000 or 0160000
};

class Tree {
 public:
  static Expected<std::shared_ptr<const Tree>> Parse(std::string raw, size_t oidBytes);
  const std::vector<TreeEntry>& Entries() const { return entries_; }
  const TreeEntry* Find(std::string_view name) const;
  size_t Bytes() const { return raw_.size() + entries_.size() * sizeof(TreeEntry); }

 private:
  std::string raw_;
  std::vector<TreeEntry> entries_;  // in the object's order
  std::vector<uint32_t> byName_;    // entry indexes sorted by plain name
};

// Git's canonical form of a tree entry mode.
uint32_t CanonicalMode(uint32_t mode);
constexpr uint32_t kModeTree = 040000;
constexpr uint32_t kModeGitlink = 0160000;

std::string HexToRaw(std::string_view hex);
std::string RawToHex(std::string_view raw);

class TreeReader {
 public:
  TreeReader(Git plain, Context ctx);
  ~TreeReader();
  TreeReader(const TreeReader&) = delete;
  TreeReader& operator=(const TreeReader&) = delete;

  // Asks for a tree ahead of need (raw object name). Cheap when it is cached or already asked for.
  void Want(std::string_view oid);
  // The tree with this raw object name: an error when it is missing, is no tree, or git failed.
  Expected<std::shared_ptr<const Tree>> Get(std::string_view oid);

 private:
  Status Open();
  Status Flush();
  Expected<std::shared_ptr<const Tree>> ReadAnswer(std::string_view oid);
  std::shared_ptr<const Tree> Cached(std::string_view oid);
  void Keep(std::string oid, std::shared_ptr<const Tree> tree);

  Git git_;
  Context ctx_;
  std::unique_ptr<Stream> stream_;
  std::optional<Error> broken_;
  struct hashView {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using treeMap = std::unordered_map<std::string, std::shared_ptr<const Tree>, hashView, std::equal_to<>>;

  void Ask(std::string_view oid);

  std::deque<std::string> inFlight_;  // raw names asked for and not yet read, in order
  std::unordered_map<std::string, uint64_t, hashView, std::equal_to<>> asked_;  // the same: name -> request number
  std::string unsent_;  // requests not yet written: the last unsentCount_ of inFlight_
  size_t unsentCount_ = 0;
  // Two generations: when the newer one is full the older one is dropped.
  treeMap young_, old_;
  size_t youngBytes_ = 0;
  long long requests_ = 0;
};

}  // namespace kestrova::git
