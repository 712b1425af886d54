#pragma once
// The queries of an analysis run, already parsed: the window's listings (under the run's folders
// when it has any), what a merge brought in, a path's last change and the repository's own
// statistics. Every git command line the analyses depend on is built here, so that the prefetch
// list names exactly the commands the readers run later.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "git/git.h"
#include "git/parse.h"
#include "git/queries.h"
#include "platform/context.h"
#include "platform/error.h"

namespace kestrova::git {

// The months of history a run reads, and where.
struct Window {
  std::string Since;  // git's --since value; empty: the whole history
  std::string Until;  // git's --until value under --as-of; empty: up to now
  // The folders as literal pathspecs (a folder named "a*" is that folder, not a pattern); none: the
  // whole repository.
  std::vector<std::string> Pathspecs;
  // When the months reach back past every commit (or before 1970, which git's dates cannot
  // express): the whole history is read, and this is the earliest committer time of its commits.
  std::optional<int64_t> FromFirstCommit;
};

// "<months>.months ago", with 12 for a value below 1.
std::string SinceArg(int64_t months);
// The window of the last months before now, or before `end` (--as-of, seconds since 1970): the
// months are then counted back from the end as MonthsBefore does, and git lists nothing after it.
Window MakeWindow(int64_t months, const std::vector<std::string>& folders, std::optional<int64_t> end = std::nullopt);
// The start of the window of `months` (12 below 1) that ends at `end`: the end's local date moved
// back as platform::SubtractMonths moves dates, at the end's time of day, as git reads "N.months
// ago" at the end; nullopt before 1970, where git's dates stop.
std::optional<int64_t> MonthsBefore(int64_t end, int64_t months);
// The window of a run: MakeWindow's, or the whole history when no commit of head's history is as old
// as its start. Asking costs one walk over the window's commits, unless `knownOlder`, the committer
// time of a commit of head's history, is at or before the start as git reads it; should git fail
// on that walk, the window stays as made and the listings report the failure. A whole history
// costs one more walk, for its earliest date; a failure there is the run's.
struct OpenedWindow {
  Window window;
  // The committer time of a commit of head's history git found older than the window's start.
  std::optional<int64_t> olderCommit;
};
// `head` is the commit asked about (HEAD when empty); `end` as for MakeWindow.
Expected<OpenedWindow> OpenWindow(const Context& ctx, const Git& g, int64_t months,
                                  const std::vector<std::string>& folders,
                                  std::optional<int64_t> knownOlder = std::nullopt, const std::string& head = "",
                                  std::optional<int64_t> end = std::nullopt);

// A commit a revision names, and its committer time.
struct NamedCommit {
  std::string Hash;
  int64_t Time = 0;
};
// The commit `revision` names (a tag is peeled to its commit); nullopt when git knows no commit by
// that name.
Expected<std::optional<NamedCommit>> ResolveCommit(const Context& ctx, const Git& g, const std::string& revision);

// The small queries every run asks first, answered by one rev-parse: where info/attributes is
// (AttributesPathArgs), the repository and head (HistoryIdentityArgs), and the window's start. Its
// split gives each of them byte for byte.
SharedQuery RunStartQuery(const Window& w);
std::optional<std::vector<std::string>> SplitRunStart(std::string_view out);

// Starts the window's queries on g's workers (a runner made by ForRun), in the order the analyses
// ask for them.
void PrefetchWindow(const Context& ctx, const Git& g, const Window& w);

// The files tracked now, under the folders.
Expected<std::vector<std::string>> TrackedFiles(const Context& ctx, const Git& g, const Window& w);

// What `git log <merge>^1..<merge>` lists: the merge commit and the commits it brought in.
struct MergedAuthorSet {
  std::set<std::string> authors;  // distinct author names of the range
  int64_t commits = 0;            // commits of the range with an author name, the merge included
};
Expected<MergedAuthorSet> MergedAuthors(const Context& ctx, const Git& g, const std::string& mergeHash);
// The hashes of that range, in git's order.
Expected<std::vector<std::string>> MergedCommits(const Context& ctx, const Git& g, const std::string& mergeHash);

// The repository as a whole. These two fail with the bare process outcome ("exit status 128"), as
// the repository statistics have always reported it.
// Commits reachable from HEAD.
Expected<int64_t> CommitCount(const Context& ctx, const Git& g);
// The author time of the first commit in reverse order; nullopt without commits.
Expected<std::optional<int64_t>> FirstCommitTime(const Context& ctx, const Git& g);

}  // namespace kestrova::git
