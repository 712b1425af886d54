#pragma once
// Tree objects read through one long-running `git cat-file --batch-command`, parsed, and kept in a
// bounded cache; and the objects that paths below trees name, through another. Requests can be
// sent ahead (Want, WantEntry) so that git works while the caller compares.
#include <cstdint>
#include <deque>
#include <functional>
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

  // The object a path below a tree names, as git resolves "<tree>:<path>" without following links
  // (its hexadecimal name), or nullopt when git finds nothing there or the path cannot be asked
  // for. Git reads the trees on the way in its own process and only the name travels. Asked
  // ahead with WantEntry.
  void WantEntry(std::string_view tree, std::string_view path);
  Expected<std::optional<std::string>> Entry(std::string_view tree, std::string_view path);

 private:
  struct keyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // One cat-file process and the requests written to it, answered in order.
  struct channel {
    std::unique_ptr<Stream> stream;
    std::optional<Error> broken;
    std::deque<std::string> inFlight;  // keys asked for and not yet read, in order
    std::unordered_map<std::string, uint64_t, keyHash, std::equal_to<>> asked;  // the same: key -> request number
    std::string unsent;  // requests not yet written: the last unsentCount of inFlight
    size_t unsentCount = 0;
    uint64_t requests = 0;
  };
  Status Open(channel& ch, std::vector<std::string> args);
  Status Open();
  Status Flush(channel& ch);
  // Sends what is unsent when request number n is among it, or once enough has gathered.
  Status SendFor(channel& ch, uint64_t n);
  // Reads git's answers on until done() holds; an error, with the channel broken, when git's output
  // ends first.
  Status FillUntil(channel& ch, const std::function<bool()>& done);
  // The next answer's first line; an error, with the channel broken, when git's output ends first.
  Expected<std::string> ReadHeader(channel& ch);
  Status OpenEntries();
  Status ReadEntry(const std::string& key);
  const std::optional<std::string>* CachedEntry(std::string_view key);
  void KeepEntry(std::string key, std::optional<std::string> answer);
  void AskEntry(std::string key, std::string_view tree, std::string_view path);
  Expected<std::shared_ptr<const Tree>> ReadAnswer(std::string_view oid);
  std::shared_ptr<const Tree> Cached(std::string_view oid);
  void Keep(std::string oid, std::shared_ptr<const Tree> tree);

  Git git_;
  Context ctx_;
  using treeMap = std::unordered_map<std::string, std::shared_ptr<const Tree>, keyHash, std::equal_to<>>;

  void Ask(std::string_view oid);

  channel trees_, entries_;
  // Two generations: when the newer one is full the older one is dropped.
  treeMap young_, old_;
  size_t youngBytes_ = 0;
  // Answers about paths (key: raw tree name, ':', path), kept the same way by count.
  std::unordered_map<std::string, std::optional<std::string>, keyHash, std::equal_to<>> youngEntries_, oldEntries_;
};

}  // namespace kestrova::git
