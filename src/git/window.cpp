#include "git/window.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "git/identity.h"
#include "git/local_files.h"
#include "platform/dates.h"
#include "platform/format.h"
#include "platform/numbers.h"

namespace kestrova::git {

std::string SinceArg(int64_t months) {
  return std::to_string(platform::WindowMonths(months)) + ".months ago";
}

std::optional<int64_t> MonthsBefore(int64_t end, int64_t months) {
  const std::time_t t = end;
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return end;
  const platform::Date from = platform::SubtractMonths(
      {local.tm_year + 1900, static_cast<unsigned>(local.tm_mon) + 1, static_cast<unsigned>(local.tm_mday)},
      platform::WindowMonths(months));
  if (from.year < 1970) return std::nullopt;
  std::tm start = local;
  start.tm_year = static_cast<int>(from.year - 1900);
  start.tm_mon = static_cast<int>(from.month) - 1;
  start.tm_mday = static_cast<int>(from.day);
  start.tm_isdst = -1;
  const std::time_t s = std::mktime(&start);
  return s < 0 ? 0 : std::min<int64_t>(s, end);
}

Window MakeWindow(int64_t months, const std::vector<std::string>& folders, std::optional<int64_t> end) {
  Window w{SinceArg(months), {}, {}, std::nullopt};
  if (end) {
    // git reads "@<seconds>" as that moment, wherever and whenever it runs.
    w.Since = "@" + std::to_string(MonthsBefore(*end, months).value_or(0));
    w.Until = "@" + std::to_string(*end);
  }
  for (const std::string& f : folders) w.Pathspecs.push_back(":(literal)" + f);
  return w;
}

Expected<OpenedWindow> OpenWindow(const Context& ctx, const Git& g, int64_t months,
                                  const std::vector<std::string>& folders, std::optional<int64_t> knownOlder,
                                  const std::string& head, std::optional<int64_t> end) {
  OpenedWindow opened{MakeWindow(months, folders, end), std::nullopt};
  Window& w = opened.window;
  // Before 1970 git reads the date wrongly (it lists nothing at all), so no commit can be older.
  const platform::Date last = end ? platform::LocalDateOf(*end) : platform::LocalToday();
  const bool before1970 = platform::SubtractMonths(last, platform::WindowMonths(months)).year < 1970;
  if (!before1970) {
    // A known commit at or before the start (as git reads the start now) answers without a walk.
    if (knownOlder) {
      auto start = g.Run(ctx, WindowStartArgs(w));
      constexpr std::string_view kMaxAge = "--max-age=";
      const std::string_view said = start ? platform::TrimSpace(*start) : std::string_view();
      if (said.starts_with(kMaxAge)) {
        auto t = platform::numbers::ParseInt(said.substr(kMaxAge.size()), 10);
        if (t && *knownOlder <= *t) return opened;
      }
    }
    auto older = g.Run(ctx, OlderCommitArgs(w.Since, head));
    if (!older) return opened;
    const std::string_view found = platform::TrimSpace(*older);
    if (!found.empty()) {
      if (auto t = platform::numbers::ParseInt(found.substr(0, found.find(' ')), 10)) opened.olderCommit = *t;
      return opened;
    }
  }
  // The whole history, from its earliest committer date (a skewed clock can put a commit before its
  // root). The window as made would list nothing before 1970, so a failure here ends the run.
  const std::vector<std::string> args = CommitTimesArgs(head);
  // Into a pipe, git writes each commit's line apart unless told not to: rails' 100,000 writes made
  // the walk take 0.3 s longer than the oldest root's alone did.
  auto times = g.Run(ctx, args, {{"GIT_FLUSH", "0"}});
  RETURN_IF_ERROR(times);
  std::optional<int64_t> first;
  for (std::string_view rest = *times; !rest.empty();) {
    const size_t nl = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, nl);
    auto t = platform::numbers::ParseInt(line.substr(0, line.find(' ')), 10);
    rest.remove_prefix(std::min(nl + 1, rest.size()));
    if (!t) return Fail("git " + args.front() + ": unexpected output");
    if (!first || *t < *first) first = *t;
  }
  if (!first) return Fail("git " + args.front() + ": no commit listed");
  w.Since.clear();
  w.FromFirstCommit = first;
  return opened;
}

Expected<std::optional<NamedCommit>> ResolveCommit(const Context& ctx, const Git& g, const std::string& revision) {
  auto out = g.Run(ctx, AsOfCommitArgs(revision));
  // git names no commit so (it fails on every name it cannot read as a revision of a commit).
  if (!out) {
    if (ctx.Done()) return Fail(out.error());
    return std::optional<NamedCommit>();
  }
  const std::string_view line = platform::TrimSpace(*out);
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::optional<NamedCommit>();
  auto t = platform::numbers::ParseInt(line.substr(space + 1), 10);
  RETURN_IF_ERROR(t);
  return std::optional<NamedCommit>(NamedCommit{std::string(line.substr(0, space)), *t});
}

SharedQuery RunStartQuery(const Window& w) {
  SharedQuery q;
  q.Args = RunStartArgs(w);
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
  std::vector<std::vector<std::string>> queries{WindowLogArgs(w), LsFilesArgs(w.Pathspecs)};
  if (!w.Pathspecs.empty()) queries.push_back(WindowMergesArgs(w));
  g.Prefetch(ctx, queries);
}

Expected<std::vector<std::string>> TrackedFiles(const Context& ctx, const Git& g, const Window& w) {
  return g.LsFiles(ctx, w.Pathspecs);
}

Expected<MergedAuthorSet> MergedAuthors(const Context& ctx, const Git& g, const std::string& mergeHash) {
  auto out = g.Run(ctx, MergeAuthorsArgs(mergeHash));
  RETURN_IF_ERROR(out);
  const std::vector<std::string> lines = SplitLines(*out);
  MergedAuthorSet s;
  for (std::string& author : NonBlankLines(lines)) {
    s.authors.insert(std::move(author));
    ++s.commits;
  }
  return s;
}

Expected<std::vector<std::string>> MergedCommits(const Context& ctx, const Git& g, const std::string& mergeHash) {
  auto out = g.Run(ctx, MergeCommitsArgs(mergeHash));
  RETURN_IF_ERROR(out);
  return NonBlankLines(SplitLines(*out));
}

Expected<int64_t> CommitCount(const Context& ctx, const Git& g) {
  auto out = g.Run(ctx, HeadCommitCountArgs());
  RETURN_IF_ERROR(out);
  return platform::numbers::Atoi(platform::TrimSpace(*out));
}

Expected<std::optional<int64_t>> FirstCommitTime(const Context& ctx, const Git& g) {
  auto out = g.Run(ctx, FirstAuthorTimeArgs());
  RETURN_IF_ERROR(out);
  std::string_view text = platform::TrimSpace(*out);
  const std::string_view first = text.substr(0, text.find('\n'));
  if (first.empty()) return std::optional<int64_t>();
  auto t = platform::numbers::ParseInt(platform::TrimSpace(first), 10);
  RETURN_IF_ERROR(t);
  return std::optional<int64_t>(*t);
}

}  // namespace kestrova::git
