/*
 * Narrows the repository's path lists to the scope of a run. Each query fetches its unfiltered
 * list, passes an error straight on, then keeps the paths its filter lets through. Queries that
 * return InScope hold two results cut from the same list, one by items_ and one by counts_; the
 * others use items_ alone.
 */
#include "analyzer/history.h"

#include <utility>

namespace kestrova::analyzer {
namespace {

// Counts how often each passing path occurs and keeps the order of first sight: a, b, a gives a 2
// and b 1, in the order a, b.
ChurnTable churn(const std::vector<std::string>& paths, const PathFilter& f) {
  ChurnTable t;
  for (const std::string& path : paths) {
    if (!f.Passes(path)) continue;
    auto [it, inserted] = t.counts.try_emplace(path, 0);
    if (inserted) t.order.push_back(path);
    ++it->second;
  }
  return t;
}

std::vector<std::string> passing(const std::vector<std::string>& paths, const PathFilter& f) {
  std::vector<std::string> out;
  std::copy_if(paths.begin(), paths.end(), std::back_inserter(out), [&](const std::string& p) { return f.Passes(p); });
  return out;
}

}  // namespace

Expected<InScope<ChurnTable>> History::ChangedPaths() const {
  auto paths = AllChangedPaths();
  RETURN_IF_ERROR(paths);
  return InScope<ChurnTable>{churn(*paths, items_), churn(*paths, counts_)};
}

Expected<InScope<std::vector<std::string>>> History::TrackedFiles() const {
  auto files = AllTrackedFiles();
  RETURN_IF_ERROR(files);
  return InScope<std::vector<std::string>>{passing(*files, items_), passing(*files, counts_)};
}

Expected<std::vector<git::AuthoredPaths>> History::AuthorsWithFiles() const {
  auto blocks = AllAuthorsWithFiles();
  RETURN_IF_ERROR(blocks);
  // A block whose paths are all filtered out stays, with an empty list, whereas CommitGroups drops
  // a group left empty.
  for (git::AuthoredPaths& b : *blocks) {
    std::erase_if(b.Paths, [&](const std::string& p) { return !items_.Passes(p); });
  }
  return blocks;
}

Expected<std::vector<std::vector<std::string>>> History::CommitGroups() const {
  auto all = AllCommitGroups();
  RETURN_IF_ERROR(all);
  std::vector<std::vector<std::string>> groups;
  for (std::vector<std::string>& group : *all) {
    std::erase_if(group, [&](const std::string& p) { return !items_.Passes(p); });
    if (!group.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace kestrova::analyzer
