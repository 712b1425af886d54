#include "history/git_history.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "git/identity.h"
#include "git/local_files.h"
#include "history/last_change.h"
#include "history/merge_range.h"
#include "history/parallel.h"
#include "platform/dates.h"
#include "platform/executor.h"
#include "platform/fd.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/trace.h"

namespace kestrova::history {
namespace {

// The file at `path` below the folder open at `top`, opened for reading without following a
// symbolic link anywhere below `top` (a tracked link, or a tracked folder replaced by a link,
// would lead out of the work tree) and without waiting on a FIFO; only a regular file. `top`
// itself may be a link: the user named it. The kernel resolves the whole path under those rules
// in one call where it can (openat2), else each folder is opened in turn.
platform::UniqueFd openBelow(int top, std::string_view path) {
  for (size_t at = 0; at <= path.size();) {
    const size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view name = path.substr(at, slash - at);
    if (name.empty() || name == "." || name == "..") return {};
    at = slash + 1;
  }
  const auto regular = [](platform::UniqueFd fd) {
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return platform::UniqueFd();
    return fd;
  };
  static std::atomic<bool> noOpenat2{false};
  if (!noOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const std::string whole(path);
    const long fd = ::syscall(SYS_openat2, top, whole.c_str(), &how, sizeof how);
    if (fd >= 0) return regular(platform::UniqueFd(static_cast<int>(fd)));
    // A kernel or a sandbox without the call: every later path takes the long way.
    if (errno != ENOSYS && errno != EPERM) return {};
    noOpenat2.store(true, std::memory_order_relaxed);
  }
  platform::UniqueFd dir;
  int at = top;
  while (true) {
    const size_t slash = path.find('/');
    const std::string name(path.substr(0, slash));
    if (slash == std::string_view::npos) {
      return regular(platform::UniqueFd(::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)));
    }
    dir = platform::UniqueFd(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return {};
    at = dir.get();
    path.remove_prefix(slash + 1);
  }
}

// Newline bytes from fd to its end; a read error ends the count.
int64_t countLines(const platform::UniqueFd& fd) {
  static constexpr size_t kChunk = 64 * 1024;
  const std::unique_ptr<char[]> buf(new char[kChunk]);
  int64_t lines = 0;
  while (true) {
    ssize_t n = ::read(fd.get(), buf.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines += std::count(buf.get(), buf.get() + n, '\n');
  }
  return lines;
}

// The folder itself when it exists, else its nearest existing ancestor, resolved, with the rest
// of the path after it.
std::string resolvedPath(const std::string& path) {
  std::string head = path;
  std::string rest;
  while (true) {
    if (char* real = ::realpath(head.c_str(), nullptr)) {
      std::string out(real);
      std::free(real);
      return rest.empty() ? out : platform::JoinPath(out, rest);
    }
    const std::string parent = platform::DirPath(head);
    if (parent == head) return path;
    const size_t cut = parent == "." ? 0 : parent.ends_with('/') ? parent.size() : parent.size() + 1;
    const std::string name = head.substr(cut);
    rest = rest.empty() ? name : platform::JoinPath(name, rest);
    head = parent;
  }
}

bool within(const std::string& path, const std::string& top) {
  return path == top || (path.starts_with(top) && (top.ends_with('/') || path[top.size()] == '/'));
}

// The run's history cache: none when git cannot say which repository and view this is (the run goes
// on without one), when the folder lies in the repository's work tree or git directory, or when
// it is not the user's alone: what another user can write there could change the dates a report
// gives (`refused` then says so, for the user).
std::shared_ptr<HistoryCache> openCache(const Context& ctx, const git::Git& g, const std::string& dir,
                                        std::string& head, std::string& refused) {
  if (auto why = platform::NotPrivate(dir)) {
    refused = "the history cache folder " + platform::Quote(dir) + " is " + *why +
              ": this run neither reads nor keeps what it learns there";
    platform::Trace("no history cache: " + refused);
    return nullptr;
  }
  auto id = git::HistoryIdentityOf(ctx, g);
  if (!id) {
    platform::Trace("no history cache: git cannot say which history this is: " + id.error().Message());
    return nullptr;
  }
  head = id->Head;
  const std::string folder = resolvedPath(dir);
  for (const std::string& top : {resolvedPath(g.RepoPath()), resolvedPath(id->Repository)}) {
    if (within(folder, top)) {
      platform::Trace("no history cache: its folder " + folder + " lies inside the repository");
      return nullptr;
    }
  }
  return HistoryCache::Open(dir, *id);
}

}  // namespace

bool PerItemQueriesRequested() {
  const char* v = std::getenv("KESTROVA_PER_ITEM_QUERIES");
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

GitHistory::GitHistory(const Context& ctx, git::Git g, int64_t months, const std::vector<std::string>& extensions,
                       const PathSelection& selection, std::optional<int64_t> end)
    : History(ctx),
      ctx_(ctx),
      git_(std::move(g)),
      months_(months),
      end_(end),
      extensions_(extensions),
      window_(git::MakeWindow(months, selection.Folders, end)),
      session_(git_.SessionForCall()) {
  setScope(selection);
}

void GitHistory::setScope(const PathSelection& s) {
  const ExtensionFilter byExtension = buildExtensionFilter(extensions_);
  std::vector<PathPattern> exclude = s.Exclude;
  exclude.insert(exclude.end(), s.Vendored.begin(), s.Vendored.end());
  SetScope(PathFilter(byExtension, s.Include, exclude, s.Marked),
           PathFilter(s.CountByExtension ? byExtension : std::nullopt, s.Include, exclude, s.Marked));
}

Expected<std::unique_ptr<GitHistory>> GitHistory::Open(const Context& ctx, const git::Git& plain, int64_t months,
                                                       const std::vector<std::string>& extensions,
                                                       const PathSelection& selection,
                                                       const std::optional<std::string>& cacheDir,
                                                       std::optional<int64_t> end) {
  // One session per run: each distinct git command runs once and the window queries start at once,
  // side by side. The first design, one query per merge and per dead file and nothing shared, stays
  // available for comparisons.
  git::Git g = PerItemQueriesRequested() ? plain.WithPerItemQueries() : plain.ForRun();
  auto h = std::make_unique<GitHistory>(ctx, std::move(g), months, extensions, selection, end);
  // The small queries first, side by side: the tracked files, the paths and names one rev-parse
  // tells, the replace refs when there is a cache.
  const bool withCache = cacheDir && !h->git_.PerItemQueries();
  h->git_.Prefetch(ctx, {git::LsFilesArgs(h->window_.Pathspecs)});
  h->git_.PrefetchShared(ctx, git::RunStartQuery(h->window_));
  if (withCache) h->git_.Prefetch(ctx, {git::ReplaceRefsArgs()});
  // The cache, and where the window starts (which the cache may know), are asked while the files
  // are looked at; the rest of the cache is read after that, while git lists the window.
  std::promise<Expected<git::Window>> opened;
  auto window = opened.get_future();
  GitHistory* self = h.get();
  h->background_ = platform::Executor::Shared().Submit(
      [&ctx, self, months, end, &selection, &cacheDir, withCache, opened = std::move(opened)]() mutable {
        if (withCache) self->cache_ = openCache(ctx, self->git_, *cacheDir, self->head_, self->cacheRefused_);
        const auto& cache = self->cache_;
        const std::optional<int64_t> knownOlder = cache ? cache->OlderCommit(self->head_) : std::nullopt;
        auto start = git::OpenWindow(ctx, self->git_, months, selection.Folders, knownOlder, self->head_, end);
        if (!start) {
          opened.set_value(Fail(std::move(start.error())));
        } else {
          if (cache && start->olderCommit) cache->AddOlderCommit(self->head_, *start->olderCommit);
          opened.set_value(std::move(start->window));
        }
        if (cache) cache->Load();
      });
  // The listings of changed paths read attribute files along the way, so those are looked at first,
  // in the folders of what is tracked (the listing is one the analyses read anyway).
  auto tracked = h->AllTrackedFiles();
  Status checked = tracked ? git::CheckLocalFiles(ctx, h->git_, **tracked) : Status(Fail(tracked.error()));
  // Unless git has said by now where the window starts, its listing starts as if some commit were
  // older than the start, as in all but the youngest histories: the walk that finds one (a tenth of
  // a second on rails, most of a second on a million commits) then runs beside it. Where no commit
  // is that old, the window is the whole history and the listing started is stopped.
  std::optional<Context> guessed;
  if (checked && window.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    guessed = ctx.Child();
    git::PrefetchWindow(*guessed, h->git_, git::MakeWindow(months, selection.Folders, end));
  }
  Expected<git::Window> start = window.get();
  if (guessed && (!start || start->FromFirstCommit)) guessed->Cancel();
  if (!checked) return Fail(std::move(checked.error()));
  if (!start) return Fail(std::move(start.error()));
  h->window_ = std::move(*start);
  if (!h->cacheRefused_.empty()) h->warnings_.push_back(h->cacheRefused_);
  h->fromFirstCommit_ = h->window_.FromFirstCommit;
  // Every commit came after the end: there is nothing to read, and no window to name.
  if (end && h->window_.FromFirstCommit && *h->window_.FromFirstCommit > *end) {
    return Fail("--as-of " + platform::FormatDate(platform::LocalDateOf(*end)) +
                ": the history of HEAD begins after it, on " +
                platform::FormatDate(platform::LocalDateOf(*h->window_.FromFirstCommit)));
  }
  git::PrefetchWindow(ctx, h->git_, h->window_);
  // Dead files are dated by a walk down the whole history's listing, which git takes longer to
  // list than the window on a long history: the listing starts now, read beside the window's.
  // Where an earlier run kept dates, the walk stops where that run began, and a window that
  // starts at the first commit leaves next to nothing to date: nothing is read ahead then.
  if (!h->git_.PerItemQueries() && !h->window_.FromFirstCommit && !(h->cache_ && h->cache_->KeepsLastChanges())) {
    h->session_->Commits(ctx).ReadAhead();
  }
  PathSelection chosen = selection;
  if (chosen.ExcludeMarked && !chosen.Marked) {
    if (auto st = h->markPaths(chosen); !st) return Fail(std::move(st.error()));
  }
  if (auto st = h->checkFolders(chosen.Folders); !st) return Fail(std::move(st.error()));
  if (auto st = h->checkPatterns(chosen); !st) return Fail(std::move(st.error()));
  return h;
}

// Every path the analyses can meet (tracked now, or named in the window) that the repository's
// attributes mark vendored, generated or documentation.
Status GitHistory::markPaths(PathSelection& selection) {
  auto tracked = AllTrackedFiles();
  RETURN_IF_ERROR(tracked);
  auto window = AllChangedPaths();
  RETURN_IF_ERROR(window);
  std::unordered_set<std::string> seen((*tracked)->begin(), (*tracked)->end());
  std::vector<std::string> paths = **tracked;
  for (std::string& p : *window) {
    if (ctx_.Done()) return Fail("context canceled");
    if (seen.insert(p).second) paths.push_back(std::move(p));
  }
  // check-attr reads the attribute files along every path, also in folders nothing is tracked in now.
  if (auto st = git::CheckLocalFiles(ctx_, git_, paths); !st) return st;
  auto marked = git_.MarkedPaths(ctx_, paths);
  RETURN_IF_ERROR(marked);
  selection.Marked = std::make_shared<const std::unordered_set<std::string>>(marked->begin(), marked->end());
  setScope(selection);
  return Ok();
}

// A folder of --path under which nothing is tracked and nothing changed in the window is most
// likely mistyped: a report of zeros would say nothing, so the run stops and names it. Both
// listings are the ones dead code reads anyway.
// A folder that only held files since removed is read (its changes in the window count), but the
// user hears that nothing is tracked there now.
Status GitHistory::checkFolders(const std::vector<std::string>& folders) {
  if (folders.empty()) return Ok();
  auto tracked = AllTrackedFiles();
  RETURN_IF_ERROR(tracked);
  auto changed = AllChangedPaths();
  RETURN_IF_ERROR(changed);
  for (const std::string& f : folders) {
    auto holds = [&](const std::vector<std::string>& paths) {
      return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) {
        return p.starts_with(f) && (p.size() == f.size() || p[f.size()] == '/');
      });
    };
    if (holds(**tracked)) continue;
    if (!holds(*changed)) {
      return Fail("folder " + platform::Quote(f) +
                  " (--path): nothing is tracked there, and nothing there changed in " + windowName());
    }
    warnings_.push_back("folder " + platform::Quote(f) +
                        " (--path): nothing is tracked there now; only what changed there in " + windowName() +
                        " is read");
  }
  return Ok();
}

// A pattern that matches no path the run could read (tracked now, or changed in the window) is most
// likely mistyped, and so is --exclude-vendored where the attributes mark nothing: the run goes on,
// as it would without them, and the user hears so.
Status GitHistory::checkPatterns(const PathSelection& selection) {
  if (selection.Include.empty() && selection.Exclude.empty() && !selection.ExcludeMarked) return Ok();
  auto tracked = AllTrackedFiles();
  RETURN_IF_ERROR(tracked);
  auto changed = AllChangedPaths();
  RETURN_IF_ERROR(changed);
  for (auto [flag, patterns] :
       {std::pair{"--include", &selection.Include}, std::pair{"--exclude", &selection.Exclude}}) {
    for (const PathPattern& p : *patterns) {
      // A cancelled run stops the search at the next path.
      auto matches = [&](const std::vector<std::string>& paths) {
        return std::any_of(paths.begin(), paths.end(),
                           [&](const std::string& path) { return ctx_.Done() || p.Matches(path); });
      };
      const bool found = matches(**tracked) || matches(*changed);
      if (ctx_.Done()) return Fail("context canceled");
      if (found) continue;
      // A long pattern is named by its start (a whole character), as the length error names it.
      std::string_view named = p.Text();
      std::string more;
      if (named.size() > 80) {
        std::size_t n = 60;
        while (n > 0 && (static_cast<unsigned char>(named[n]) & 0xC0) == 0x80) --n;
        named = named.substr(0, n);
        more = "...";
      }
      warnings_.push_back(std::string(flag) + " " + platform::Quote(named) + more +
                          " matches no file that is tracked or changed in " + windowName());
    }
  }
  if (selection.ExcludeMarked && selection.WarnNothingMarked && selection.Marked && selection.Marked->empty()) {
    warnings_.push_back(
        "--exclude-vendored: the repository's attributes mark no file linguist-vendored, linguist-generated or "
        "linguist-documentation, so nothing is left out");
  }
  return Ok();
}

std::string GitHistory::windowName() const {
  return window_.FromFirstCommit
             ? std::string("the repository's history")
             : "the last " + std::to_string(platform::WindowMonths(months_)) + " months" +
                   (end_ ? " to " + platform::FormatDate(platform::LocalDateOf(*end_)) : std::string());
}

Expected<History::Listing> GitHistory::ReadWindow() const {
  const auto read = [&](const std::vector<std::string>& args) -> Expected<std::vector<Commit>> {
    auto out = git_.Run(ctx_, args);
    RETURN_IF_ERROR(out);
    auto commits = ParseCommits(*out);
    if (!commits) return Fail("git " + args.front() + ": unexpected output");
    return std::move(*commits);
  };
  Listing l;
  auto commits = read(git::WindowLogArgs(window_));
  RETURN_IF_ERROR(commits);
  l.Commits = std::move(*commits);
  if (window_.Pathspecs.empty()) return l;
  // Under folders git also lists a merge that differs there from a later parent only: one that
  // brought nothing there against its first parent is no commit of the folders.
  std::erase_if(l.Commits, [](const Commit& c) { return c.IsMerge() && c.Changes.empty(); });
  auto merges = read(git::WindowMergesArgs(window_));
  RETURN_IF_ERROR(merges);
  l.Merges = std::move(*merges);
  return l;
}

std::optional<std::vector<std::string>> GitHistory::earlierArgs(int64_t months) const {
  if (window_.FromFirstCommit || platform::WindowMonths(months) <= platform::WindowMonths(months_)) return std::nullopt;
  git::Window span = git::MakeWindow(months, {}, end_);
  span.Until = window_.Since;
  span.Pathspecs = window_.Pathspecs;
  return git::EarlierLogArgs(span);
}

void GitHistory::PrefetchEarlier(int64_t months) const {
  if (auto args = earlierArgs(months)) git_.Prefetch(ctx_, {*args});
}

// Not kept in the history cache: what it keeps holds for a commit's ancestry for good, and a span
// counted back from now is no such fact; git lists a year of rails in a seventh of a second.
Expected<std::vector<Commit>> GitHistory::ReadEarlier(int64_t months) const {
  const auto args = earlierArgs(months);
  if (!args) return std::vector<Commit>{};
  auto out = git_.Run(ctx_, *args);
  RETURN_IF_ERROR(out);
  auto commits = ParseCommits(*out);
  if (!commits) return Fail("git " + args->front() + ": unexpected output");
  return std::move(*commits);
}

Expected<std::vector<std::string>> GitHistory::ReadTrackedFiles() const {
  return git::TrackedFiles(ctx_, git_, window_);
}

// The ranges come from the history cache when it keeps them, else from the run's commit listing
// (and are kept for later runs), each as its commits' names and authors; a merge the listing
// cannot answer is asked of git, one process each, side by side, and the answers are read in the
// order asked. A failed query only loses that merge, unless the run was cancelled meanwhile or git
// stalled.
template <class T, class FromRange, class AskGit>
Expected<PerMerge<T>> GitHistory::perMerge(const std::vector<std::string>& merges, FromRange fromRange,
                                           AskGit askGit) const {
  PerMerge<T> out(merges.size());
  std::vector<size_t> askedAt;
  if (git_.PerItemQueries()) {
    askedAt.resize(merges.size());
    std::iota(askedAt.begin(), askedAt.end(), size_t{0});
  } else if (!merges.empty()) {
    // The ranges earlier runs kept hold the listing's author names, which --mailmap changes.
    const bool kept = cache_ && !git_.Mailmap();
    std::vector<size_t> walk;
    for (size_t i = 0; i < merges.size(); ++i) {
      const MergeRange* range = kept ? cache_->Merge(merges[i]) : nullptr;
      if (range != nullptr) {
        out[i] = fromRange(*range);
      } else {
        walk.push_back(i);
      }
    }
    if (kept) {
      platform::Trace("history cache: " + std::to_string(merges.size() - walk.size()) + " of " +
                      std::to_string(merges.size()) + " merge ranges were kept");
    }
    if (!walk.empty()) {
      MergeRanges ranges(session_->Commits(ctx_));
      for (size_t i : walk) {
        auto range = ranges.Range(merges[i]);
        if (!range) {
          askedAt.push_back(i);
          continue;
        }
        MergeRange commits;
        commits.reserve(range->size());
        for (uint32_t c : *range) {
          commits.push_back({ranges.Listing().Hash(c), std::string(ranges.Listing().Author(c))});
        }
        out[i] = fromRange(commits);
        if (kept) cache_->AddMerge(merges[i], std::move(commits));
      }
    }
  }
  struct outcome {
    std::optional<T> value;
    std::optional<Error> cancelled;
  };
  auto asked = ParallelMap<size_t, outcome>(
      askedAt,
      [&](size_t i) {
        outcome o;
        auto r = askGit(merges[i]);
        if (r) {
          o.value = std::move(*r);
        } else if (ctx_.Done() || r.error().template As<platform::Stalled>() != nullptr) {
          o.cancelled = std::move(r.error());
        }
        return o;
      },
      [](const outcome& o) { return o.cancelled.has_value(); });
  for (size_t k = 0; k < asked.size(); ++k) {
    if (asked[k].cancelled) return Fail(std::move(*asked[k].cancelled));
    out[askedAt[k]] = std::move(asked[k].value);
  }
  return out;
}

Expected<PerMerge<MergedAuthorSet>> GitHistory::MergeAuthors(const std::vector<std::string>& merges) const {
  return perMerge<MergedAuthorSet>(
      merges,
      [](const MergeRange& range) {
        MergedAuthorSet s;
        for (const RangeCommit& c : range) CountAuthor(s, c.Author);
        return s;
      },
      [&](const std::string& m) { return git::MergedAuthors(ctx_, git_, m); });
}

Expected<PerMerge<std::vector<std::string>>> GitHistory::MergeCommits(const std::vector<std::string>& merges) const {
  return perMerge<std::vector<std::string>>(
      merges,
      [](const MergeRange& range) {
        std::vector<std::string> hashes;
        hashes.reserve(range.size());
        for (const RangeCommit& c : range) hashes.push_back(c.Hash);
        return hashes;
      },
      [&](const std::string& m) { return git::MergedCommits(ctx_, git_, m); });
}

void GitHistory::SaveCache() const {
  if (!cache_ || ctx_.Done()) return;
  if (auto st = cache_->Save(); !st) {
    platform::Trace("history cache " + cache_->File() + ": not written: " + st.error().Message());
  }
}

Expected<std::vector<std::string>> GitHistory::LastChangeDates(const std::vector<std::string>& paths) const {
  // The dates come from one walk over history; a path the walk cannot answer is asked of git, one
  // process each, and the answers are read in path order so the first failing path's error wins.
  using Date = Expected<std::string>;
  // Nothing to date: the listing read ahead for the walk is not needed.
  if (paths.empty() && !git_.PerItemQueries()) session_->Commits(ctx_).StopReadingAhead();
  std::vector<Date> dates(paths.size(), Date(std::string()));
  std::vector<size_t> askGit;
  // All of them kept from the head on: neither the listing nor the trees are read.
  if (const PathDates* kept = cache_ ? cache_->LastChanges(head_) : nullptr) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const std::string& p : paths) {
      auto it = kept->find(p);
      if (it == kept->end()) break;
      out.push_back(it->second);
    }
    if (out.size() == paths.size()) {
      platform::Trace("history cache: the dates of all " + std::to_string(paths.size()) +
                      " dead files were kept for this head; the history is not walked");
      return out;
    }
  }
  if (git_.PerItemQueries()) {
    askGit.resize(paths.size());
    std::iota(askGit.begin(), askGit.end(), size_t{0});
  } else if (!paths.empty()) {
    KnownDates known;
    if (cache_) {
      known = [this, told = false](std::string_view commit) mutable {
        const PathDates* dates = cache_->LastChanges(commit);
        if (dates != nullptr && !told) {
          told = true;
          platform::Trace("history cache: the walk for dates stops at " + std::string(commit) +
                          ", whose dates an earlier run kept");
        }
        return dates;
      };
    }
    // With more paths than this, git's own diff of every commit is tried against the trees, and
    // kept while it costs less (the walk times both now and then): every dead file over 100,000
    // commits and 60,000 files took 4.5 s against 9.2 s by trees; on rails the first trial ends it.
    // It starts only when the walk asks for it.
    constexpr size_t kManyPaths = 1000;
    git::ChangeListing changes(git_, ctx_);
    auto walked = lastChangeDates(session_->Commits(ctx_), session_->Trees(ctx_), paths, known, {&changes, kManyPaths});
    for (size_t i = 0; i < paths.size(); ++i) {
      if (walked[i]) {
        dates[i] = std::move(*walked[i]);
      } else {
        askGit.push_back(i);
      }
    }
  }
  auto asked = ParallelMap<size_t, Date>(
      askGit, [&](size_t i) { return git_.LogFileLastDate(ctx_, paths[i]); },
      [](const Date& d) { return !d.has_value(); });
  for (size_t k = 0; k < asked.size(); ++k) {
    dates[askGit[k]] = std::move(asked[k]);
    if (!dates[askGit[k]]) break;
  }
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (Date& d : dates) {
    if (!d) return Fail(std::move(d.error()));
    out.push_back(std::move(*d));
  }
  // Kept for later runs, by the commit the walk started from. A cache that cannot be written only
  // costs the next run its time.
  if (cache_ && !paths.empty()) {
    git::CommitListing& listing = session_->Commits(ctx_);
    if (auto head = listing.Head()) cache_->AddLastChanges(listing.Hash(*head), paths, out);
  }
  return out;
}

std::optional<int64_t> GitHistory::LineCount(const std::string& path) const {
  // Only regular files are read, and no link is followed: a tracked link (to /etc/passwd, to a big
  // log, to /dev/zero) has no lines of its own. Deleted files, directories and submodules have no
  // count either.
  std::call_once(topOnce_, [&] {
    const std::string& top = git_.RepoPath();
    top_ = platform::UniqueFd(::open(top.empty() ? "." : top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  });
  if (!top_) return std::nullopt;
  const platform::UniqueFd fd = openBelow(top_.get(), path);
  if (!fd) return std::nullopt;
  return countLines(fd);
}

Expected<RepositoryFacts> GitHistory::Repository() const {
  RepositoryFacts r;
  auto files = git_.LsFiles(ctx_);
  RETURN_IF_ERROR(files);
  r.Files = std::move(*files);
  auto commits = git::CommitCount(ctx_, git_);
  RETURN_IF_ERROR(commits);
  r.Commits = *commits;
  auto authors = git_.Shortlog(ctx_);
  RETURN_IF_ERROR(authors);
  r.Authors = static_cast<int64_t>(authors->size());
  auto first = git::FirstCommitTime(ctx_, git_);
  RETURN_IF_ERROR(first);
  r.FirstCommitTime = *first;
  return r;
}

// Not kept in the history cache, whose entries are keyed by a starting commit alone: an answer
// here depends on the commits and the files too, and costs one git log of a few files.
Expected<std::vector<std::vector<git::FunctionChange>>> GitHistory::FunctionChanges(
    const std::vector<std::string>& files, const std::vector<std::string>& commits, size_t perFile) const {
  std::string key;
  if (cache_) {
    auto digest = FunctionsKey(head_, files, commits, perFile);
    if (digest) key = std::move(*digest);
  }
  if (const FunctionLists* kept = key.empty() ? nullptr : cache_->Functions(key);
      kept != nullptr && kept->size() == files.size()) {
    platform::Trace("history cache: the functions of " + std::to_string(files.size()) +
                    " files were kept for these commits; git is not asked");
    std::vector<std::vector<git::FunctionChange>> out;
    out.reserve(kept->size());
    for (const auto& [path, functions] : *kept) out.push_back(functions);
    return out;
  }
  auto found = git::FunctionChanges(ctx_, git_, commits, files, perFile);
  RETURN_IF_ERROR(found);
  if (!key.empty()) {
    FunctionLists lists;
    for (size_t i = 0; i < files.size() && i < found->size(); ++i) lists.emplace_back(files[i], (*found)[i]);
    cache_->AddFunctions(key, std::move(lists));
  }
  return found;
}

}  // namespace kestrova::history
