#include "git/window.h"

#include <utility>

#include "platform/dates.h"
#include "platform/gofmt.h"
#include "platform/strconv.h"

namespace kestrova::git {
namespace {

LogOptions windowLog(const Window& w, std::string_view format) {
  LogOptions o;
  o.Format = format;
  o.Since = w.Since;
  o.Paths = w.Pathspecs;
  return o;
}

LogOptions windowMergesLog(const Window& w, std::string_view format) {
  LogOptions o = windowLog(w, format);
  o.ExtraArgs = {"--merges"};
  o.Paths.clear();
  return o;
}

// The message records (RecordFormat) of the window's commits, or of its merges.
LogOptions recordsLog(const Window& w) {
  LogOptions o = windowLog(w, RecordFormat);
  o.ExtraArgs = {std::string(RecordArg)};
  return o;
}

LogOptions mergeRecordsLog(const Window& w) {
  LogOptions o = windowMergesLog(w, RecordFormat);
  o.ExtraArgs.emplace_back(RecordArg);
  return o;
}

LogOptions subjectsLog(const Window& w) {
  // Each subject comes after its commit's hash, so that the merges git lists beside folders can be
  // left out, and its committer time, which places it in a month.
  return windowLog(w, "format:%H%x1f%ct%x1f%s");
}

LogOptions folderMergesLog(const Window& w) {
  LogOptions o = windowLog(w, MergeChangesFormat);
  o.ExtraArgs = {"--merges", "--diff-merges=first-parent", "--name-only"};
  return o;
}

// The commits reachable from the merge but not from its first parent: the merge commit itself and
// what it brought in.
LogOptions mergeRangeLog(const std::string& mergeHash, std::string_view format) {
  LogOptions o;
  o.Format = format;
  o.RevisionRange = mergeHash + "^1.." + mergeHash;
  return o;
}

// The process outcome alone, without the runner's "git [...] failed" text.
Expected<std::string> bareRun(const Context& ctx, const Git& g, const std::vector<std::string>& args) {
  auto out = g.Run(ctx, args);
  if (!out) return Fail(out.error().Cause() != nullptr ? *out.error().Cause() : out.error());
  return out;
}

}  // namespace

std::string SinceArg(int64_t months) {
  return std::to_string(platform::WindowMonths(months)) + ".months ago";
}

Window MakeWindow(int64_t months, const std::vector<std::string>& folders) {
  Window w{SinceArg(months), {}, std::nullopt};
  for (const std::string& f : folders) w.Pathspecs.push_back(":(literal)" + f);
  return w;
}

Window OpenWindow(const Context& ctx, const Git& g, int64_t months, const std::vector<std::string>& folders) {
  Window w = MakeWindow(months, folders);
  // Before 1970 git reads the date wrongly (it lists nothing at all), so no commit can be older.
  const bool before1970 = platform::SubtractMonths(platform::LocalToday(), platform::WindowMonths(months)).year < 1970;
  if (!before1970) {
    auto older = g.Run(ctx, {"rev-list", "-1", "--until=" + w.Since, "HEAD"});
    if (!older || !platform::TrimSpace(*older).empty()) return w;
  }
  // The first commit: the oldest root of HEAD's history.
  auto roots = g.Run(ctx, {"log", "--max-parents=0", "--format=%ct", "HEAD"});
  if (!roots) return w;
  std::optional<int64_t> first;
  for (const std::string& line : SplitLines(*roots)) {
    auto t = platform::strconv::ParseInt(platform::TrimSpace(line), 10);
    if (t && (!first || *t < *first)) first = *t;
  }
  if (!first) return w;
  w.Since.clear();
  w.FromFirstCommit = first;
  return w;
}

std::vector<std::vector<std::string>> WindowPrefetch(const Window& w) {
  std::vector<std::vector<std::string>> queries{Git::LogArgs(windowLog(w, "format:%H"))};
  if (!w.Pathspecs.empty()) queries.push_back(Git::LogArgs(folderMergesLog(w)));
  queries.insert(queries.end(), {Git::LogNamesArgs(w.Since, w.Pathspecs), Git::LsFilesArgs(w.Pathspecs),
                                 Git::LogArgs(recordsLog(w)), Git::LogArgs(mergeRecordsLog(w))});
  if (w.Pathspecs.empty()) queries.push_back(Git::LogArgs(windowMergesLog(w, HashAuthorFormat)));
  queries.push_back(Git::LogArgs(subjectsLog(w)));
  return queries;
}

Expected<std::vector<std::string>> WindowHashes(const Context& ctx, const Git& g, const Window& w) {
  auto lines = g.Log(ctx, windowLog(w, "format:%H"));
  RETURN_IF_ERROR(lines);
  return NonBlankLines(*lines);
}

Expected<std::vector<MessageRecord>> WindowRecords(const Context& ctx, const Git& g, const Window& w) {
  auto out = g.Run(ctx, Git::LogArgs(recordsLog(w)));
  RETURN_IF_ERROR(out);
  return ParseRecords(*out);
}

Expected<std::vector<Subject>> WindowSubjects(const Context& ctx, const Git& g, const Window& w) {
  auto lines = g.Log(ctx, subjectsLog(w));
  RETURN_IF_ERROR(lines);
  std::vector<Subject> subjects;
  subjects.reserve(lines->size());
  for (const std::string& line : *lines) {
    const size_t sep = line.find('\x1f');
    const size_t sep2 = sep == std::string::npos ? sep : line.find('\x1f', sep + 1);
    if (sep2 == std::string::npos) continue;
    auto time = platform::strconv::ParseInt(std::string_view(line).substr(sep + 1, sep2 - sep - 1), 10);
    subjects.push_back({line.substr(0, sep), time ? *time : 0, line.substr(sep2 + 1)});
  }
  return subjects;
}

Expected<std::vector<std::string>> WindowPaths(const Context& ctx, const Git& g, const Window& w) {
  auto lines = g.LogNames(ctx, w.Since, w.Pathspecs);
  RETURN_IF_ERROR(lines);
  return NameOnlyPaths(*lines);
}

Expected<std::vector<AuthoredPaths>> WindowAuthorsWithFiles(const Context& ctx, const Git& g, const Window& w) {
  auto lines = g.LogNames(ctx, w.Since, w.Pathspecs);
  RETURN_IF_ERROR(lines);
  return ParseAuthorsWithFiles(*lines);
}

Expected<std::vector<std::vector<std::string>>> WindowCommitGroups(const Context& ctx, const Git& g, const Window& w) {
  auto lines = g.LogNames(ctx, w.Since, w.Pathspecs);
  RETURN_IF_ERROR(lines);
  return ParseCommitGroups(*lines);
}

Expected<std::vector<HashAuthor>> WindowMerges(const Context& ctx, const Git& g, const Window& w) {
  auto lines = g.Log(ctx, windowMergesLog(w, HashAuthorFormat));
  RETURN_IF_ERROR(lines);
  return ParseHashAuthors(*lines);
}

Expected<std::vector<MessageRecord>> WindowMergeRecords(const Context& ctx, const Git& g, const Window& w) {
  auto out = g.Run(ctx, Git::LogArgs(mergeRecordsLog(w)));
  RETURN_IF_ERROR(out);
  return ParseRecords(*out);
}

Expected<std::vector<MergeChanges>> FolderMergeChanges(const Context& ctx, const Git& g, const Window& w) {
  auto lines = g.Log(ctx, folderMergesLog(w));
  RETURN_IF_ERROR(lines);
  return ParseMergeChanges(*lines);
}

Expected<std::vector<std::string>> TrackedFiles(const Context& ctx, const Git& g, const Window& w) {
  return g.LsFiles(ctx, w.Pathspecs);
}

Expected<MergedAuthorSet> MergedAuthors(const Context& ctx, const Git& g, const std::string& mergeHash) {
  auto lines = g.Log(ctx, mergeRangeLog(mergeHash, "format:%an"));
  RETURN_IF_ERROR(lines);
  MergedAuthorSet s;
  for (std::string& author : NonBlankLines(*lines)) {
    s.authors.insert(std::move(author));
    ++s.commits;
  }
  return s;
}

Expected<std::vector<std::string>> MergedCommits(const Context& ctx, const Git& g, const std::string& mergeHash) {
  auto lines = g.Log(ctx, mergeRangeLog(mergeHash, "format:%H"));
  RETURN_IF_ERROR(lines);
  return NonBlankLines(*lines);
}

Expected<int64_t> CommitCount(const Context& ctx, const Git& g) {
  auto out = bareRun(ctx, g, {"rev-list", "--count", "HEAD"});
  RETURN_IF_ERROR(out);
  return platform::strconv::Atoi(platform::TrimSpace(*out));
}

Expected<std::optional<int64_t>> FirstCommitTime(const Context& ctx, const Git& g) {
  auto out = bareRun(ctx, g, {"log", "--reverse", "--format=%at"});
  RETURN_IF_ERROR(out);
  std::string_view text = platform::TrimSpace(*out);
  const std::string_view first = text.substr(0, text.find('\n'));
  if (first.empty()) return std::optional<int64_t>();
  auto t = platform::strconv::ParseInt(platform::TrimSpace(first), 10);
  RETURN_IF_ERROR(t);
  return std::optional<int64_t>(*t);
}

}  // namespace kestrova::git
