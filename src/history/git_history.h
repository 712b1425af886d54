#pragma once
// The history of a real repository, read through a git runner.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "git/git.h"
#include "git/session.h"
#include "git/window.h"
#include "history/cache.h"
#include "history/history.h"
#include "history/scope.h"
#include "platform/context.h"
#include "platform/executor.h"
#include "platform/fd.h"

namespace kestrova::history {

// Whether KESTROVA_PER_ITEM_QUERIES asks for the per-item route (set, and neither empty nor "0").
bool PerItemQueriesRequested();

class GitHistory : public History {
 public:
  // Reads through g as it is: a runner made by ForRun shares its session's outputs, one made by
  // WithPerItemQueries asks git per merge and per path. The selection's marked paths are left out
  // when it holds them; nothing runs yet.
  // With `end` (--as-of, seconds since 1970) the window ends then, not now.
  GitHistory(const Context& ctx, git::Git g, int64_t months, const std::vector<std::string>& extensions,
             const PathSelection& selection = {}, std::optional<int64_t> end = std::nullopt);

  // The history of one run: a session of its own (or the per-item route, when
  // KESTROVA_PER_ITEM_QUERIES asks for it), the window queries started at once, the marked paths
  // asked of git when the selection leaves them out, and its folders checked.
  // With cacheDir, the dates of dead files are kept there between runs (history_cache.h), and read
  // back by later runs; nothing is kept for the per-item route, or where the folder would lie
  // inside the repository. With `end`, the window ends then (a window that would start after it, in
  // a history younger than the end, fails naming --as-of).
  static Expected<std::unique_ptr<GitHistory>> Open(const Context& ctx, const git::Git& g, int64_t months,
                                                    const std::vector<std::string>& extensions,
                                                    const PathSelection& selection,
                                                    const std::optional<std::string>& cacheDir = std::nullopt,
                                                    std::optional<int64_t> end = std::nullopt);

  Expected<PerMerge<MergedAuthorSet>> MergeAuthors(const std::vector<std::string>& merges) const override;
  Expected<PerMerge<std::vector<std::string>>> MergeCommits(const std::vector<std::string>& merges) const override;
  Expected<std::vector<std::string>> LastChangeDates(const std::vector<std::string>& paths) const override;
  std::optional<int64_t> LineCount(const std::string& path) const override;
  Expected<RepositoryFacts> Repository() const override;
  void PrefetchEarlier(int64_t months) const override;
  Expected<std::vector<std::vector<git::FunctionChange>>> FunctionChanges(const std::vector<std::string>& files,
                                                                          const std::vector<std::string>& commits,
                                                                          size_t perFile) const override;
  // Writes what this run learned to the history cache, when it has one; a cache that cannot be
  // written only costs the next run its time. Nothing is written for a cancelled run.
  void SaveCache() const;

 protected:
  Expected<Listing> ReadWindow() const override;
  Expected<std::vector<std::string>> ReadTrackedFiles() const override;
  Expected<std::vector<Commit>> ReadEarlier(int64_t months) const override;

 private:
  void setScope(const PathSelection& selection);
  // The listing of ReadEarlier; none where the window reaches as far.
  std::optional<std::vector<std::string>> earlierArgs(int64_t months) const;
  Status markPaths(PathSelection& selection);
  Status checkFolders(const std::vector<std::string>& folders);
  Status checkPatterns(const PathSelection& selection);
  // "the last N months", or "the repository's history" for a window from the first commit.
  std::string windowName() const;
  template <class T, class FromRange, class AskGit>
  Expected<PerMerge<T>> perMerge(const std::vector<std::string>& merges, FromRange fromRange, AskGit askGit) const;

  Context ctx_;
  git::Git git_;
  int64_t months_;
  std::optional<int64_t> end_;  // --as-of; none: the window ends now
  std::vector<std::string> extensions_;
  git::Window window_;
  // The commit listing and tree reader of the streamed route: the run's, or this history's own.
  std::shared_ptr<git::Session> session_;
  std::shared_ptr<HistoryCache> cache_;  // null: nothing kept between runs
  std::string head_;                     // with a cache: the commit HEAD named when the run began
  std::string cacheRefused_;             // why the cache folder was not trusted, for the warnings
  // The work tree's top, opened when the first file's lines are counted.
  mutable std::once_flag topOnce_;
  mutable platform::UniqueFd top_;
  // Open's work left running: the rest of the cache read. Declared last, so that it ends first.
  platform::Task background_;
};

}  // namespace kestrova::history
