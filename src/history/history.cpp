/*
 * Answers questions about a window of commits and the paths they changed, all from one listing
 * that ReadWindow supplies and that is then kept. Views that take a Judging go through judge(),
 * which marks the window's commits by index and remembers the result for those rules. Paths of the
 * commits that remain are narrowed by the judged result and by the filters items_ and counts_.
 * Tracked files are likewise read once and kept, while the earlier commits AuthorsOver needs are
 * read on each call. Failures travel back as Expected errors, and a failed window or tracked-file
 * read is kept and returned to later callers as well.
 */
#include "history/history.h"

#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/format.h"

namespace kestrova::history {
namespace {

// Each pass over a listing looks at the context before every path: a run cancelled meanwhile stops
// there, with this error, however long the patterns take.
Error Cancelled() {
  return Error("context canceled");
}

// Counts how often each passing path occurs and keeps the order of first appearance beside the
// counts. The paths a, b, a give a=2 and b=1, with the order a, b.
Expected<ChurnTable> churn(const Context& ctx, const std::vector<std::string>& paths, const PathFilter& f) {
  ChurnTable t;
  for (const std::string& path : paths) {
    if (ctx.Done()) return Fail(Cancelled());
    if (!f.Passes(path)) continue;
    // An existing count is left alone here, and the increment below runs either way, so a path
    // seen for the first time ends at 1.
    auto [it, inserted] = t.counts.try_emplace(path, 0);
    if (inserted) t.order.push_back(path);
    ++it->second;
  }
  return t;
}

// Unlike churn, keeps duplicates, and the input order with them.
Expected<std::vector<std::string>> passing(const Context& ctx, const std::vector<std::string>& paths,
                                           const PathFilter& f) {
  std::vector<std::string> out;
  for (const std::string& path : paths) {
    if (ctx.Done()) return Fail(Cancelled());
    if (f.Passes(path)) out.push_back(path);
  }
  return out;
}

// The author as each view reads it, as git's own listing for that view printed it: a message record
// trims white space at both ends, a merge line at its end, and a name listing's header loses the
// carriage return its line ended with. Every figure built on an author name depends on it.
std::string recordAuthor(std::string_view author) {
  return std::string(platform::TrimSpace(author));
}

// Leading blanks stay: " Ann \r" has its last other character at index 3, so four characters are
// kept, " Ann". An empty or all-blank name has no such character and becomes empty.
std::string mergerName(std::string_view author) {
  const size_t end = author.find_last_not_of(" \t\n\v\f\r");
  return std::string(author.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// Drops a single carriage return and nothing else, so "Ann \r" becomes "Ann " with its blank kept.
std::string listedAuthor(std::string_view author) {
  if (author.ends_with('\r')) author.remove_suffix(1);
  return std::string(author);
}

git::MessageRecord recordOf(const Commit& c) {
  return {c.Hash, recordAuthor(c.Author), c.Message};
}

// The paths a commit changed as the views read them: git's listing shows none for a merge, and
// under folders the window's merges carry what they changed there only to tell whether they did.
const std::vector<Change>& pathsOf(const Commit& c) {
  // A static empty list gives merges something to refer to after the call returns. For other
  // commits the reference points into c and lasts no longer than c does.
  static const std::vector<Change> kNone;
  return c.IsMerge() ? kNone : c.Changes;
}

// A judging's subject patterns, compiled; the first invalid one's error.
Expected<std::vector<std::unique_ptr<RE2>>> subjectPatterns(const Judging& judging) {
  std::vector<std::unique_ptr<RE2>> subjects;
  for (const std::string& text : judging.Subjects) {
    // Quiet keeps RE2 from logging a bad pattern, since the error is returned instead. RE2 objects
    // can't be copied, hence the pointers in the vector.
    auto re = std::make_unique<RE2>(text, RE2::Quiet);
    if (!re->ok()) return Fail("mechanical commit subject " + platform::Quote(text) + ": " + re->error());
    subjects.push_back(std::move(re));
  }
  return subjects;
}

// A merge is never mechanical, whatever its size or subject. The size test is strict and off at
// zero or below: with MaxFiles 50, a commit of 50 changes goes on to the subject test and one of
// 51 is mechanical at once. It counts all the commit's changes, before any path filter. A subject
// pattern may match anywhere in the subject unless it carries its own anchors.
bool mechanical(const Commit& c, const Judging& judging, const std::vector<std::unique_ptr<RE2>>& subjects) {
  if (c.IsMerge()) return false;
  if (judging.MaxFiles > 0 && static_cast<int64_t>(c.Changes.size()) > judging.MaxFiles) return true;
  return std::ranges::any_of(subjects, [&](const auto& re) { return RE2::PartialMatch(c.Subject, *re); });
}

}  // namespace

// Returns one empty list per file, so the result still lines up with files by index; the commits
// and the limit are ignored.
Expected<std::vector<std::vector<git::FunctionChange>>> History::FunctionChanges(const std::vector<std::string>& files,
                                                                                 const std::vector<std::string>&,
                                                                                 size_t) const {
  return std::vector<std::vector<git::FunctionChange>>(files.size());
}

// Gives each matching hash once, in window order, however many of the wanted paths the commit
// touched. The scope filters are not applied, as the caller names the paths itself. Merges never
// match, because pathsOf shows no paths for them.
Expected<std::vector<std::string>> History::CommitsChanging(const std::vector<std::string>& paths,
                                                            const Judging& judging) const {
  auto window = Window();
  RETURN_IF_ERROR(window);
  auto judged = judge(judging);
  RETURN_IF_ERROR(judged);
  const std::unordered_set<std::string> wanted(paths.begin(), paths.end());
  std::vector<std::string> out;
  for (size_t i = 0; i < (*window)->size(); ++i) {
    if ((*judged)->LeftOut[i]) continue;
    const Commit& c = (**window)[i];
    const std::vector<Change>& changes = pathsOf(c);
    if (std::any_of(changes.begin(), changes.end(), [&](const Change& ch) { return wanted.contains(ch.Path); })) {
      out.push_back(c.Hash);
    }
  }
  return out;
}

// Concurrent first callers wait for one read. A null result means that read failed, and the error
// stays in listing_ for the caller to pass on.
const History::Listing* History::listing() const {
  std::call_once(read_, [this] { listing_.emplace(ReadWindow()); });
  return *listing_ ? &**listing_ : nullptr;
}

Expected<const std::vector<Commit>*> History::Window() const {
  const Listing* l = listing();
  if (l == nullptr) return Fail(listing_->error());
  return &l->Commits;
}

Expected<std::vector<const Commit*>> History::WindowMerges() const {
  const Listing* l = listing();
  if (l == nullptr) return Fail(listing_->error());
  std::vector<const Commit*> merges;
  // A separate merge list takes precedence when the listing has one. The IsMerge test covers both
  // sources, and the pointers handed out lead into the kept listing.
  for (const Commit& c : l->Merges ? *l->Merges : l->Commits) {
    if (c.IsMerge()) merges.push_back(&c);
  }
  return merges;
}

Expected<int64_t> History::CommitCount() const {
  auto window = Window();
  RETURN_IF_ERROR(window);
  return static_cast<int64_t>((*window)->size());
}

Expected<std::vector<git::MessageRecord>> History::Commits() const {
  auto window = Window();
  RETURN_IF_ERROR(window);
  std::vector<git::MessageRecord> out;
  out.reserve((*window)->size());
  for (const Commit& c : **window) out.push_back(recordOf(c));
  return out;
}

Expected<std::vector<std::string>> History::Subjects() const {
  auto window = Window();
  RETURN_IF_ERROR(window);
  std::vector<std::string> out;
  out.reserve((*window)->size());
  for (const Commit& c : **window) out.push_back(c.Subject);
  return out;
}

Expected<std::vector<Subject>> History::DatedSubjects() const {
  auto window = Window();
  RETURN_IF_ERROR(window);
  std::vector<Subject> out;
  out.reserve((*window)->size());
  for (const Commit& c : **window) out.push_back({c.Hash, c.Time, c.Subject});
  return out;
}

// Looks only at the window's commits, not at the separate merge list WindowMerges prefers, so it
// can name other merges than MergeRecords does.
Expected<std::vector<git::HashAuthor>> History::Merges() const {
  auto window = Window();
  RETURN_IF_ERROR(window);
  std::vector<git::HashAuthor> out;
  for (const Commit& c : **window) {
    if (c.IsMerge()) out.push_back({c.Hash, mergerName(c.Author)});
  }
  return out;
}

Expected<std::vector<git::MessageRecord>> History::MergeRecords() const {
  auto merges = WindowMerges();
  RETURN_IF_ERROR(merges);
  std::vector<git::MessageRecord> out;
  out.reserve(merges->size());
  for (const Commit* c : *merges) out.push_back(recordOf(*c));
  return out;
}

// A path appears once per change, with no scope filter applied; churn relies on these repeats for
// its counts.
Expected<std::vector<std::string>> History::AllChangedPaths() const {
  auto window = Window();
  RETURN_IF_ERROR(window);
  std::vector<std::string> paths;
  for (const Commit& c : **window) {
    for (const Change& ch : pathsOf(c)) paths.push_back(ch.Path);
  }
  return paths;
}

// The lock covers only the lookup and the append, so a slow read or pattern pass doesn't hold up
// other callers. Two callers with the same new rules may therefore both do the work and both
// append, and later lookups return the first entry. A failure is not remembered among the judged
// results.
Expected<std::shared_ptr<const History::Judged>> History::judge(const Judging& judging) const {
  {
    const std::lock_guard lock(judgedLock_);
    for (const auto& [rules, judged] : judged_) {
      if (rules == judging) return judged;
    }
  }
  auto window = Window();
  RETURN_IF_ERROR(window);
  auto judged = std::make_shared<Judged>();
  // One flag per window commit, at the same index. Callers must walk the same window with the same
  // index to read it.
  judged->LeftOut.assign((*window)->size(), 0);
  if (judging.LeavesOutCommits()) {
    auto subjects = subjectPatterns(judging);
    RETURN_IF_ERROR(subjects);
    for (size_t i = 0; i < (*window)->size(); ++i) {
      if (!mechanical((**window)[i], judging, *subjects)) continue;
      judged->LeftOut[i] = 1;
      ++judged->Mechanical;
    }
  }
  // Tracked files are read only when the rules ask for them, so a failure to list them can't
  // affect other judgings.
  if (judging.TrackedOnly) {
    auto tracked = AllTrackedFiles();
    RETURN_IF_ERROR(tracked);
    judged->Tracked = std::make_shared<const std::unordered_set<std::string>>((*tracked)->begin(), (*tracked)->end());
  }
  const std::lock_guard lock(judgedLock_);
  judged_.emplace_back(judging, judged);
  return std::shared_ptr<const Judged>(std::move(judged));
}

Expected<int64_t> History::MechanicalCommits(const Judging& judging) const {
  auto judged = judge(judging);
  RETURN_IF_ERROR(judged);
  return (*judged)->Mechanical;
}

Expected<InScope<ChurnTable>> History::ChangedPaths(const Judging& judging) const {
  Expected<std::vector<std::string>> paths = std::vector<std::string>{};
  // With default rules nothing needs judging, so the paths are taken as they stand.
  if (judging == Judging{}) {
    paths = AllChangedPaths();
  } else {
    auto window = Window();
    RETURN_IF_ERROR(window);
    auto judged = judge(judging);
    RETURN_IF_ERROR(judged);
    for (size_t i = 0; i < (*window)->size(); ++i) {
      if ((*judged)->LeftOut[i]) continue;
      for (const Change& ch : pathsOf((**window)[i])) {
        if ((*judged)->Keeps(ch.Path)) paths->push_back(ch.Path);
      }
    }
  }
  RETURN_IF_ERROR(paths);
  // The same paths are counted twice, once per filter, so a path that passes both appears in both
  // tables.
  auto items = churn(ctx_, *paths, items_);
  RETURN_IF_ERROR(items);
  auto counted = churn(ctx_, *paths, counts_);
  RETURN_IF_ERROR(counted);
  return InScope<ChurnTable>{std::move(*items), std::move(*counted)};
}

Expected<const std::vector<std::string>*> History::AllTrackedFiles() const {
  std::call_once(readTracked_, [this] { tracked_.emplace(ReadTrackedFiles()); });
  if (!*tracked_) return Fail(tracked_->error());
  return &**tracked_;
}

Expected<InScope<std::vector<std::string>>> History::TrackedFiles() const {
  auto files = AllTrackedFiles();
  RETURN_IF_ERROR(files);
  auto items = passing(ctx_, **files, items_);
  RETURN_IF_ERROR(items);
  auto counted = passing(ctx_, **files, counts_);
  RETURN_IF_ERROR(counted);
  return InScope<std::vector<std::string>>{std::move(*items), std::move(*counted)};
}

// Each commit not left out yields a block, even a merge or one whose paths were all filtered away,
// so the blocks still count commits per author.
Expected<std::vector<git::AuthoredPaths>> History::AuthorsWithFiles(const Judging& judging) const {
  auto window = Window();
  RETURN_IF_ERROR(window);
  auto judged = judge(judging);
  RETURN_IF_ERROR(judged);
  std::vector<git::AuthoredPaths> blocks;
  blocks.reserve((*window)->size());
  for (size_t i = 0; i < (*window)->size(); ++i) {
    if ((*judged)->LeftOut[i]) continue;
    const Commit& c = (**window)[i];
    git::AuthoredPaths b{listedAuthor(c.Author), {}};
    for (const Change& ch : pathsOf(c)) {
      if (ctx_.Done()) return Fail(Cancelled());
      if (items_.Passes(ch.Path) && (*judged)->Keeps(ch.Path)) b.Paths.push_back(ch.Path);
    }
    blocks.push_back(std::move(b));
  }
  return blocks;
}

// Joins the window's commits with earlier ones, the window's first. Unlike in AuthorsWithFiles, a
// left-out commit still appears with its author and time, only without paths.
Expected<std::vector<AuthoredCommit>> History::AuthorsOver(int64_t months, const Judging& judging) const {
  auto window = Window();
  RETURN_IF_ERROR(window);
  auto judged = judge(judging);
  RETURN_IF_ERROR(judged);
  auto earlier = ReadEarlier(months);
  RETURN_IF_ERROR(earlier);
  // Compiled again here because judge() keeps its flags but not its patterns, and the earlier
  // commits have yet to be tested.
  auto subjects = subjectPatterns(judging);
  RETURN_IF_ERROR(subjects);
  std::vector<AuthoredCommit> out;
  out.reserve((*window)->size() + earlier->size());
  const auto add = [&](const Commit& c, bool inWindow, bool leftOut) -> Status {
    AuthoredCommit a{listedAuthor(c.Author), c.Time, inWindow, c.IsMerge(), {}};
    if (!leftOut) {
      for (const Change& ch : pathsOf(c)) {
        if (ctx_.Done()) return Fail(Cancelled());
        if (items_.Passes(ch.Path) && (*judged)->Keeps(ch.Path)) a.Paths.push_back(ch.Path);
      }
    }
    out.push_back(std::move(a));
    return Ok();
  };
  // The views point at hashes inside the kept window, which outlives this set, so no hash is
  // copied.
  std::unordered_set<std::string_view> seen;
  for (size_t i = 0; i < (*window)->size(); ++i) {
    const Commit& c = (**window)[i];
    seen.insert(c.Hash);
    if (auto st = add(c, true, (*judged)->LeftOut[i] != 0); !st) return Fail(std::move(st.error()));
  }
  // The earlier listing ends where git reads the window's start: a commit of that very second is
  // in both.
  for (const Commit& c : *earlier) {
    if (seen.contains(c.Hash)) continue;
    // LeftOut has flags for window commits only, so an earlier commit is judged on the spot by the
    // same rule.
    if (auto st = add(c, false, judging.LeavesOutCommits() && mechanical(c, judging, *subjects)); !st) {
      return Fail(std::move(st.error()));
    }
  }
  return out;
}

Expected<std::vector<std::vector<std::string>>> History::CommitGroups(const Judging& judging) const {
  auto window = Window();
  RETURN_IF_ERROR(window);
  auto judged = judge(judging);
  RETURN_IF_ERROR(judged);
  std::vector<std::vector<std::string>> groups;
  for (size_t i = 0; i < (*window)->size(); ++i) {
    if ((*judged)->LeftOut[i]) continue;
    const Commit& c = (**window)[i];
    std::vector<std::string> group;
    for (const Change& ch : pathsOf(c)) {
      if (ctx_.Done()) return Fail(Cancelled());
      if (items_.Passes(ch.Path) && (*judged)->Keeps(ch.Path)) group.push_back(ch.Path);
    }
    // A commit with no passing path adds no group, unlike the empty blocks of AuthorsWithFiles; a
    // group of one path is kept.
    if (!group.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace kestrova::history
