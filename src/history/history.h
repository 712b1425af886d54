#pragma once
// What the analyses read of a repository's history, already parsed and already in the run's scope.
// The real history runs git (GitHistory); a test builds one from literal data.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "git/functions.h"
#include "git/parse.h"
#include "git/window.h"
#include "history/commit.h"
#include "history/scope.h"
#include "platform/context.h"
#include "platform/error.h"

namespace kestrova::history {

using git::MergedAuthorSet;

// A path listing in the run's scope, two ways: item lists read the files the run analyses, while
// the path counts of the summaries cover every file the patterns keep, whatever its extension.
template <class T>
struct InScope {
  T Items;    // a listed extension, the include and exclude patterns, no path .gitattributes marks
  T Counted;  // the patterns and the marked paths only
};

// Per-file change counts over the window, with the distinct paths in order of first appearance in
// the listing (newest commits first).
struct ChurnTable {
  std::unordered_map<std::string, int64_t> counts;
  std::vector<std::string> order;
};

// Per merge, in the order asked: the answer, or nullopt where git failed for that merge alone.
template <class T>
using PerMerge = std::vector<std::optional<T>>;

// A commit's subject, with its commit's hash and committer time.
struct Subject {
  std::string Hash;
  int64_t Time = 0;  // seconds since 1970, whatever time zone the committer was in
  std::string Text;
};

// Which commits and paths the views that judge who and what changes read (hotspots, knowledge silos,
// the bus factor, temporal coupling). A commit is mechanical, and left out, when it changed more
// than MaxFiles paths or its subject matches one of Subjects (RE2, anywhere in the subject). The
// paths counted are all those git lists for the commit, in the run's scope or not (under --path,
// those under the folders): a sweep is one whatever share of it the run reads. Merges change no
// path in these views and are never counted. TrackedOnly leaves out the paths not tracked at HEAD.
// The default reads every commit and path, as dead code and complexity x churn do.
struct Judging {
  int64_t MaxFiles = 0;  // 0: no limit
  std::vector<std::string> Subjects;
  bool TrackedOnly = false;

  bool LeavesOutCommits() const { return MaxFiles > 0 || !Subjects.empty(); }
  bool operator==(const Judging&) const = default;
};

// Where the analyses that judge say how many commits they left out as mechanical: a summary key,
// written only when the judging leaves commits out.
inline constexpr std::string_view kMechanicalCommitsKey = "mechanical_commits_left_out";

// The judging a policy's mechanical commits and scope set (policy::Policy; a template, so that the
// history does not depend on the policy, which depends on it).
template <class Rules>
Judging JudgingOf(const Rules& rules) {
  return {rules.Mechanical.MaxFiles, rules.Mechanical.Subjects, rules.Scope.TrackedOnly};
}

// A commit of a horizon that may reach back past the window, as the views that judge who leads a
// file read it.
struct AuthoredCommit {
  std::string Author;  // as AuthorsWithFiles names it
  int64_t Time = 0;    // committer time, seconds since 1970
  bool InWindow = false;
  bool Merge = false;
  // The changed paths item lists read that judging keeps: none for a merge or a mechanical commit.
  std::vector<std::string> Paths;
};

// The repository as a whole, as the report command sends it: tracked files, commits on HEAD,
// author identities over all refs, and the author time of its first commit (nullopt without
// commits).
struct RepositoryFacts {
  std::vector<std::string> Files;
  int64_t Commits = 0;
  int64_t Authors = 0;
  std::optional<int64_t> FirstCommitTime;
};

// The window is the run's months of history, under its --path folders when it has any; the merges
// and the repository statistics are whole-repository. The window is read once, into commits, and
// every listing below is a view of those commits in the run's scope. An error is the first failing
// query's, unchanged; the per-merge readers fail only when the run was cancelled meanwhile, and so
// do the passes that bring a listing into the scope.
class History {
 public:
  History() = default;
  explicit History(Context ctx) : ctx_(std::move(ctx)) {}
  History(PathFilter items, PathFilter counts, Context ctx = Context::Background())
      : items_(std::move(items)), counts_(std::move(counts)), ctx_(std::move(ctx)) {}
  virtual ~History() = default;

  // The window's commits, newest first (under folders, those that changed something there: merges
  // that brought nothing there are left out).
  Expected<const std::vector<Commit>*> Window() const;
  // Every merge of the window, whatever the folders, newest first.
  Expected<std::vector<const Commit*>> WindowMerges() const;

  // Views of the window, each as the analyses read it.
  Expected<int64_t> CommitCount() const;
  Expected<std::vector<git::MessageRecord>> Commits() const;
  Expected<std::vector<std::string>> Subjects() const;
  // The same subjects, each with its commit's hash and committer time.
  Expected<std::vector<Subject>> DatedSubjects() const;
  // The paths the window's commits changed (those judging keeps).
  Expected<InScope<ChurnTable>> ChangedPaths(const Judging& judging = {}) const;
  // The files tracked now, in git's order.
  Expected<InScope<std::vector<std::string>>> TrackedFiles() const;
  // Per commit judging keeps, its author and the changed paths item lists read.
  Expected<std::vector<git::AuthoredPaths>> AuthorsWithFiles(const Judging& judging = {}) const;
  // Per commit judging keeps, the changed paths item lists read, newest first; commits left with
  // none are dropped.
  Expected<std::vector<std::vector<std::string>>> CommitGroups(const Judging& judging = {}) const;
  // Every commit of the last `months` before the window's end, or of the window when it reaches
  // further, newest first: the window's own, then those one more listing gives before its start
  // (without merges). Mechanical commits are there with no paths, so that who still commits can
  // be told.
  Expected<std::vector<AuthoredCommit>> AuthorsOver(int64_t months, const Judging& judging = {}) const;
  // The hashes of the window's commits judging keeps that changed one of these paths (merges change
  // none), newest first.
  Expected<std::vector<std::string>> CommitsChanging(const std::vector<std::string>& paths,
                                                     const Judging& judging = {}) const;
  // The window's commits judging leaves out as mechanical; an invalid subject pattern's error.
  Expected<int64_t> MechanicalCommits(const Judging& judging) const;
  // The window's merges with who merged them: under folders, those that brought changes there.
  Expected<std::vector<git::HashAuthor>> Merges() const;
  // Every merge of the window with its message, whatever the folders.
  Expected<std::vector<git::MessageRecord>> MergeRecords() const;

  // What each merge brought in (the merge commit included): its authors, or its commits' hashes.
  virtual Expected<PerMerge<MergedAuthorSet>> MergeAuthors(const std::vector<std::string>& merges) const = 0;
  virtual Expected<PerMerge<std::vector<std::string>>> MergeCommits(const std::vector<std::string>& merges) const = 0;
  // The committer date (ISO 8601) of each path's last change, "" for a path no commit shows.
  virtual Expected<std::vector<std::string>> LastChangeDates(const std::vector<std::string>& paths) const = 0;
  // Lines of the file in the working tree; nullopt when it is not a regular file or cannot be read.
  virtual std::optional<int64_t> LineCount(const std::string& path) const = 0;
  // Starts the listing AuthorsOver(months) will read, so that git lists it while the analyses run.
  virtual void PrefetchEarlier(int64_t /*months*/) const {}
  // The repository as a whole; the first failing query's error.
  virtual Expected<RepositoryFacts> Repository() const = 0;
  // Per file (paths at head), the `perFile` functions inside it that these commits changed most
  // (git::FunctionChanges); a history that cannot diff (one built from literal data) knows none.
  virtual Expected<std::vector<std::vector<git::FunctionChange>>> FunctionChanges(
      const std::vector<std::string>& files, const std::vector<std::string>& commits, size_t perFile) const;

  // What the user should hear about the run's scope before its results: a pattern, folder or
  // --exclude-vendored that selects nothing. One sentence each, in the order found.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // The earliest committer time of the history when the run's months reach back past every commit
  // (the whole history is then read); nullopt for a window that starts after some commit.
  std::optional<int64_t> WindowFromFirstCommit() const { return fromFirstCommit_; }

 protected:
  // The window as git lists it, read once on first use.
  struct Listing {
    std::vector<Commit> Commits;
    // Every merge of the window, when the commits do not hold them all (under folders).
    std::optional<std::vector<Commit>> Merges;
  };
  virtual Expected<Listing> ReadWindow() const = 0;
  virtual Expected<std::vector<std::string>> ReadTrackedFiles() const = 0;
  // The commits of the last `months` before the window's end that are older than the window, newest
  // first, without merges; none where the window reaches as far (a history built from literal
  // data holds its window alone).
  virtual Expected<std::vector<Commit>> ReadEarlier(int64_t /*months*/) const { return std::vector<Commit>{}; }

  // The files tracked now, before the scope, read once on first use.
  Expected<const std::vector<std::string>*> AllTrackedFiles() const;
  // Every path the window's commits changed, newest commit first, repeats kept, before the scope.
  Expected<std::vector<std::string>> AllChangedPaths() const;

  void SetScope(PathFilter items, PathFilter counts) {
    items_ = std::move(items);
    counts_ = std::move(counts);
  }
  std::vector<std::string> warnings_;
  std::optional<int64_t> fromFirstCommit_;

 private:
  const Listing* listing() const;
  // What a judging keeps of the window, worked out once per judging and shared by the views.
  struct Judged {
    std::vector<char> LeftOut;  // per window commit, in order: a mechanical commit
    int64_t Mechanical = 0;
    std::shared_ptr<const std::unordered_set<std::string>> Tracked;  // with TrackedOnly; else null
    bool Keeps(const std::string& path) const { return !Tracked || Tracked->contains(path); }
  };
  Expected<std::shared_ptr<const Judged>> judge(const Judging& judging) const;

  PathFilter items_, counts_;  // default: every path
  Context ctx_ = Context::Background();
  mutable std::once_flag read_;
  mutable std::optional<Expected<Listing>> listing_;
  mutable std::once_flag readTracked_;
  mutable std::optional<Expected<std::vector<std::string>>> tracked_;
  mutable std::mutex judgedLock_;
  mutable std::vector<std::pair<Judging, std::shared_ptr<const Judged>>> judged_;
};

}  // namespace kestrova::history
