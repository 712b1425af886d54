#include "history/history.h"

#include <utility>

namespace kestrova::history {
namespace {

// Each pass over a listing looks at the context before every path: a run cancelled meanwhile stops
// there, with this error, however long the patterns take.
Error Cancelled() {
  return Error("context canceled");
}

Expected<ChurnTable> churn(const Context& ctx, const std::vector<std::string>& paths, const PathFilter& f) {
  ChurnTable t;
  for (const std::string& path : paths) {
    if (ctx.Done()) return Fail(Cancelled());
    if (!f.Passes(path)) continue;
    auto [it, inserted] = t.counts.try_emplace(path, 0);
    if (inserted) t.order.push_back(path);
    ++it->second;
  }
  return t;
}

Expected<std::vector<std::string>> passing(const Context& ctx, const std::vector<std::string>& paths,
                                           const PathFilter& f) {
  std::vector<std::string> out;
  for (const std::string& path : paths) {
    if (ctx.Done()) return Fail(Cancelled());
    if (f.Passes(path)) out.push_back(path);
  }
  return out;
}

// Leaves in paths those f passes.
Status keepPassing(const Context& ctx, std::vector<std::string>& paths, const PathFilter& f) {
  bool cancelled = false;
  std::erase_if(paths, [&](const std::string& p) {
    cancelled = cancelled || ctx.Done();
    return cancelled || !f.Passes(p);
  });
  if (cancelled) return Fail(Cancelled());
  return Ok();
}

}  // namespace

Expected<InScope<ChurnTable>> History::ChangedPaths() const {
  auto paths = AllChangedPaths();
  RETURN_IF_ERROR(paths);
  auto items = churn(ctx_, *paths, items_);
  RETURN_IF_ERROR(items);
  auto counted = churn(ctx_, *paths, counts_);
  RETURN_IF_ERROR(counted);
  return InScope<ChurnTable>{std::move(*items), std::move(*counted)};
}

Expected<InScope<std::vector<std::string>>> History::TrackedFiles() const {
  auto files = AllTrackedFiles();
  RETURN_IF_ERROR(files);
  auto items = passing(ctx_, *files, items_);
  RETURN_IF_ERROR(items);
  auto counted = passing(ctx_, *files, counts_);
  RETURN_IF_ERROR(counted);
  return InScope<std::vector<std::string>>{std::move(*items), std::move(*counted)};
}

Expected<std::vector<git::AuthoredPaths>> History::AuthorsWithFiles() const {
  auto blocks = AllAuthorsWithFiles();
  RETURN_IF_ERROR(blocks);
  for (git::AuthoredPaths& b : *blocks) {
    if (auto st = keepPassing(ctx_, b.Paths, items_); !st) return Fail(std::move(st.error()));
  }
  return blocks;
}

Expected<std::vector<std::vector<std::string>>> History::CommitGroups() const {
  auto all = AllCommitGroups();
  RETURN_IF_ERROR(all);
  std::vector<std::vector<std::string>> groups;
  for (std::vector<std::string>& group : *all) {
    if (auto st = keepPassing(ctx_, group, items_); !st) return Fail(std::move(st.error()));
    if (!group.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace kestrova::history
