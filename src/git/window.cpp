#include "git/window.h"

#include <algorithm>
#include <utility>

#include "git/local_files.h"
#include "git/view.h"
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

// Each commit of the window as one -z record: hash, parents, author, committer time, subject and
// raw message, each ended by a NUL; then, when it changed anything, a line feed and the names it
// changed, each ended by a NUL. A NUL comes between two commits. git prints none of these with a
// NUL inside: it cuts a message, and so its subject, at the first, reads no name holding one, and
// no path can hold one.
constexpr std::string_view SharedFormat = "format:%H%x00%P%x00%an%x00%ct%x00%s%x00%B%x00";
constexpr size_t SharedFields = 6;

bool isHexName(std::string_view s) {
  return (s.size() == 40 || s.size() == 64) &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A name as the name listing prints it without -z: C-quoted, with octal escapes, when it holds a
// control byte, a double quote, a backslash or a byte above 0x7f, so that UnquotePath gives it back
// whole and no line of it is empty or starts a header.
void appendListedName(std::string& to, std::string_view name) {
  const auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; };
  if (std::all_of(name.begin(), name.end(), plain)) {
    to.append(name);
    return;
  }
  to.push_back('"');
  for (const unsigned char c : name) {
    if (plain(c)) {
      to.push_back(static_cast<char>(c));
      continue;
    }
    const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                          static_cast<char>('0' + (c & 7))};
    to.append(octal, sizeof octal);
  }
  to.push_back('"');
}

// The process outcome alone, without the runner's "git [...] failed" text.
Expected<std::string> bareRun(const Context& ctx, const Git& g, const std::vector<std::string>& args) {
  auto out = g.Run(ctx, args);
  if (!out) return Fail(out.error().Cause() != nullptr ? *out.error().Cause() : out.error());
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> SplitWindowCommits(std::string_view out) {
  std::string hashes, records, mergeRecords, merges, subjects, names;
  size_t at = 0;
  // The text up to the next NUL, which is passed; nullopt when none is left.
  const auto field = [&]() -> std::optional<std::string_view> {
    const size_t nul = out.find('\0', at);
    if (nul == std::string_view::npos) return std::nullopt;
    const std::string_view f = out.substr(at, nul - at);
    at = nul + 1;
    return f;
  };
  const auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  bool firstMerge = true;
  for (bool first = true; at < out.size(); first = false) {
    std::string_view f[SharedFields];
    for (std::string_view& v : f) {
      auto next = field();
      if (!next) return std::nullopt;
      v = *next;
    }
    const auto [hash, parents, author, time, subject, message] = f;
    if (!isHexName(hash) || !digits(time) || author.find('\n') != std::string_view::npos) return std::nullopt;
    // The parents: names, one space between two.
    size_t parentCount = 0;
    for (size_t p = 0; p < parents.size(); ++parentCount) {
      const size_t space = std::min(parents.find(' ', p), parents.size());
      if (!isHexName(parents.substr(p, space - p))) return std::nullopt;
      p = space + 1;
      if (p == parents.size()) return std::nullopt;
    }
    const auto record = [&](std::string& to) {
      to.append(hash).push_back('\0');
      to.append(author).push_back('\0');
      to.append(message);
    };
    if (!first) {
      hashes.push_back('\n');
      records.push_back('\0');
      subjects.push_back('\n');
      names.push_back('\n');
    }
    hashes.append(hash);
    record(records);
    subjects.append(hash).append("\x1f").append(time).append("\x1f").append(subject);
    if (parentCount >= 2) {
      if (!firstMerge) {
        mergeRecords.push_back('\0');
        merges.push_back('\n');
      }
      firstMerge = false;
      record(mergeRecords);
      merges.append(hash).append("::").append(author);
    }
    names.push_back(NamesHeaderByte);
    names.append(author);
    // What it changed (after the line feed git puts before a commit's changes), then the NUL
    // before the next commit; the last commit ends the output.
    if (at < out.size() && out[at] == '\n') {
      ++at;
      names.push_back('\n');
      while (at < out.size() && out[at] != '\0') {
        auto name = field();
        if (!name) return std::nullopt;
        appendListedName(names, *name);
        names.push_back('\n');
      }
    }
    if (at < out.size()) {
      if (out[at] != '\0' || at + 1 == out.size()) return std::nullopt;
      ++at;
    }
  }
  return std::vector<std::string>{std::move(hashes), std::move(records),  std::move(mergeRecords),
                                  std::move(merges), std::move(subjects), std::move(names)};
}

std::string SinceArg(int64_t months) {
  return std::to_string(platform::WindowMonths(months)) + ".months ago";
}

Window MakeWindow(int64_t months, const std::vector<std::string>& folders) {
  Window w{SinceArg(months), {}, std::nullopt};
  for (const std::string& f : folders) w.Pathspecs.push_back(":(literal)" + f);
  return w;
}

OpenedWindow OpenWindow(const Context& ctx, const Git& g, int64_t months, const std::vector<std::string>& folders,
                        std::optional<int64_t> knownOlder, const std::string& head) {
  OpenedWindow opened{MakeWindow(months, folders), std::nullopt};
  Window& w = opened.window;
  // Before 1970 git reads the date wrongly (it lists nothing at all), so no commit can be older.
  const bool before1970 = platform::SubtractMonths(platform::LocalToday(), platform::WindowMonths(months)).year < 1970;
  if (!before1970) {
    // A known commit at or before the start (as git reads the start now) answers without a walk.
    if (knownOlder) {
      auto start = g.Run(ctx, WindowStartArgs(w));
      constexpr std::string_view kMaxAge = "--max-age=";
      const std::string_view said = start ? platform::TrimSpace(*start) : std::string_view();
      if (said.starts_with(kMaxAge)) {
        auto t = platform::strconv::ParseInt(said.substr(kMaxAge.size()), 10);
        if (t && *knownOlder <= *t) return opened;
      }
    }
    auto older = g.Run(ctx, {"rev-list", "-1", "--timestamp", "--until=" + w.Since, head.empty() ? "HEAD" : head});
    if (!older) return opened;
    const std::string_view found = platform::TrimSpace(*older);
    if (!found.empty()) {
      if (auto t = platform::strconv::ParseInt(found.substr(0, found.find(' ')), 10)) opened.olderCommit = *t;
      return opened;
    }
  }
  // The first commit: the oldest root of HEAD's history.
  auto roots = g.Run(ctx, {"log", "--max-parents=0", "--format=%ct", "HEAD"});
  if (!roots) return opened;
  std::optional<int64_t> first;
  for (const std::string& line : SplitLines(*roots)) {
    auto t = platform::strconv::ParseInt(platform::TrimSpace(line), 10);
    if (t && (!first || *t < *first)) first = *t;
  }
  if (!first) return opened;
  w.Since.clear();
  w.FromFirstCommit = first;
  return opened;
}

std::vector<std::string> WindowStartArgs(const Window& w) {
  return {"rev-parse", "--since=" + w.Since};
}

SharedQuery RunStartQuery(const Window& w) {
  SharedQuery q;
  q.Args = {"rev-parse",          "--absolute-git-dir", "--git-path",       "info/attributes",
            "--git-path",         "info/grafts",        "--git-path",       "shallow",
            "--since=" + w.Since, "--verify",           "--end-of-options", "HEAD^{commit}"};
  q.Parts = {AttributesPathArgs(), HistoryIdentityArgs(), WindowStartArgs(w)};
  q.Split = SplitRunStart;
  return q;
}

std::optional<std::vector<std::string>> SplitRunStart(std::string_view out) {
  // A line for each: the git directory, the three paths, the start, the head. A path holding a line
  // feed would make more.
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < out.size();) {
    const size_t nl = out.find('\n', at);
    if (nl == std::string_view::npos) return std::nullopt;
    lines.push_back(out.substr(at, nl + 1 - at));
    at = nl + 1;
  }
  if (lines.size() != 6 || !lines[4].starts_with("--max-age=")) return std::nullopt;
  return std::vector<std::string>{
      std::string(lines[1]),
      std::string(lines[0]) + std::string(lines[2]) + std::string(lines[3]) + std::string(lines[5]),
      std::string(lines[4])};
}

void PrefetchWindow(const Context& ctx, const Git& g, const Window& w) {
  if (!w.Pathspecs.empty()) {
    g.Prefetch(ctx, {Git::LogArgs(windowLog(w, "format:%H")), Git::LogArgs(folderMergesLog(w)),
                     Git::LogNamesArgs(w.Since, w.Pathspecs), Git::LsFilesArgs(w.Pathspecs),
                     Git::LogArgs(recordsLog(w)), Git::LogArgs(mergeRecordsLog(w)), Git::LogArgs(subjectsLog(w))});
    return;
  }
  // Without folders every listing is the same walk printed another way: one walk prints them all.
  g.PrefetchShared(ctx, WindowCommitsQuery(w));
  g.Prefetch(ctx, {Git::LsFilesArgs(w.Pathspecs)});
}

SharedQuery WindowCommitsQuery(const Window& w) {
  LogOptions all = windowLog(w, SharedFormat);
  all.ExtraArgs = {"-z", "--name-only"};
  SharedQuery q;
  q.Args = Git::LogArgs(all);
  q.Parts = {Git::LogArgs(windowLog(w, "format:%H")),
             Git::LogArgs(recordsLog(w)),
             Git::LogArgs(mergeRecordsLog(w)),
             Git::LogArgs(windowMergesLog(w, HashAuthorFormat)),
             Git::LogArgs(subjectsLog(w)),
             Git::LogNamesArgs(w.Since, w.Pathspecs)};
  q.Split = SplitWindowCommits;
  return q;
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
