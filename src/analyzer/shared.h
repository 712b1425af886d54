#pragma once
// Routines shared by several analyzers.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analyzer/paths.h"
#include "git/git.h"
#include "platform/context.h"
#include "platform/error.h"

namespace kestrova::analyzer {

struct RunInputs;

// Per-file change counts over the window, with the distinct paths in order of first appearance
// in git's output (newest commits first). Paths are unquoted raw bytes.
struct ChurnTable {
  std::unordered_map<std::string, int64_t> counts;
  std::vector<std::string> order;
};
Expected<ChurnTable> churnByFile(const RunInputs& in);

// Commits in the window, merges included.
Expected<int64_t> countCommitsInWindow(const RunInputs& in);

// The window's commits in this format, under the run's folders when it has any. There git lists a
// merge that differs from any of its parents under them; the merges in FolderMerges::Beside, which
// changed nothing there against their first parent, are the reader's to leave out.
git::LogOptions windowLog(const RunInputs& in, std::string_view format);
// Every merge of the window in this format, whatever the run's folders.
git::LogOptions windowMergesLog(const RunInputs& in, std::string_view format);
// The subjects the velocity trend reads: "%s", or "%H<0x1f>%s" under folders.
git::LogOptions subjectsLog(const RunInputs& in);

// The window's merges seen from the run's folders, from one listing of what each merge changed
// against its first parent there.
struct FolderMerges {
  std::vector<git::HashAuthor> Into;       // merges that brought changes under the folders, newest first
  std::unordered_set<std::string> Beside;  // merges windowLog lists that brought none
};
git::LogOptions folderMergesLog(const RunInputs& in);
Expected<FolderMerges> folderMerges(const RunInputs& in);
// The hashes windowLog's listings leave out: none without folders.
Expected<std::unordered_set<std::string>> mergesBeside(const RunInputs& in);

// In an extension list: every file, whatever its name.
inline constexpr std::string_view kEveryExtension = "*";

// Lower-case suffixes each beginning with "."; nullopt (every path passes) for an empty list or
// one that holds kEveryExtension.
using ExtensionFilter = std::optional<std::vector<std::string>>;
ExtensionFilter buildExtensionFilter(const std::vector<std::string>& extensions);
bool matchesExtensions(const std::string& path, const std::vector<std::string>& filter);
// Whether a path-based analysis reads path.
inline bool passesFilter(const std::string& path, const PathFilter& f) {
  return f.Passes(path);
}

// How many of the paths the filter passes.
inline int64_t CountPassing(const std::vector<std::string>& paths, const PathFilter& f) {
  return std::count_if(paths.begin(), paths.end(), [&](const std::string& p) { return f.Passes(p); });
}

// At most maxResults items (all of them when maxResults < 1).
template <class T>
void CapAt(std::vector<T>& items, int64_t maxResults) {
  if (maxResults > 0 && static_cast<int64_t>(items.size()) > maxResults) items.resize(static_cast<size_t>(maxResults));
}

// Whether a list of n items has reached the cap (never, when maxResults < 1).
inline bool CapReached(size_t n, int64_t maxResults) {
  return maxResults > 0 && static_cast<int64_t>(n) >= maxResults;
}

// Highest key first, equal keys keeping their present order; then capped. Every ranked list of a
// report is made this way, so ties always fall back to the order the list was built in.
template <class T, class Key>
void RankAndCap(std::vector<T>& items, Key key, int64_t maxResults) {
  std::ranges::stable_sort(items, std::ranges::greater{}, key);
  CapAt(items, maxResults);
}

// Rounds to `digits` decimals, halves away from zero, in plain double arithmetic.
double roundTo(double value, int digits);

}  // namespace kestrova::analyzer
