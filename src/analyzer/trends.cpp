/*
 * Builds the monthly series of a report, its ownership figures and the line and change counts of
 * files. ComputeTrends lays out one slot per calendar month of the span, places the commits by
 * date and remembers each hash's slot; the analyses' Monthly hooks get that lookup to fill their
 * own counts in the same slots. ComputeOwnership then works on the finished Trends, and ToJSON
 * writes the months through the list from MonthlySeries.
 */
#include "analyzer/trends.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "analyzer/analyses.h"
#include "git/window.h"
#include "history/history.h"
#include "history/parallel.h"
#include "platform/dates.h"

namespace kestrova::analyzer {
namespace {

namespace chrono = std::chrono;

// Months since the start of year 0, in UTC.
int64_t monthIndex(int64_t unixSeconds) {
  // Floors to whole days, so times before 1970 also land on the right date. January 1970 gives
  // 1970 * 12 + 1 - 1 = 23640.
  const chrono::year_month_day day{chrono::floor<chrono::days>(chrono::sys_seconds{chrono::seconds{unixSeconds}})};
  return static_cast<int64_t>(static_cast<int>(day.year())) * 12 + static_cast<unsigned>(day.month()) - 1;
}

// The first moment of a month, in seconds since 1970.
int64_t monthStart(int64_t index) {
  // Reverses monthIndex: 23640 / 12 is the year 1970, and remainder 0 plus 1 is January.
  const chrono::year_month_day first{chrono::year{static_cast<int>(index / 12)},
                                     chrono::month{static_cast<unsigned>(index % 12) + 1}, chrono::day{1}};
  return chrono::sys_seconds{chrono::sys_days{first}}.time_since_epoch().count();
}

std::string monthName(int64_t index) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld", static_cast<long long>(index / 12),
                static_cast<long long>(index % 12 + 1));
  return buf;
}

}  // namespace

// A first commit dated before 1970 or after now is pulled to the nearer bound. now must not be
// negative, because clamp needs its lower bound to be no greater than its upper.
Span WindowSpan(const history::History& history, int64_t months, int64_t now) {
  if (const auto first = history.WindowFromFirstCommit()) return {std::clamp<int64_t>(*first, 0, now), now};
  // Before 1970 git lists the whole history; so does the span.
  return {git::MonthsBefore(now, months).value_or(0), now};
}

// Each entry pairs a key with a pointer to the MonthTrend member that holds its count, so a series
// declared by an analysis needs no change here.
std::vector<MonthSeries> MonthlySeries() {
  std::vector<MonthSeries> out{{"commits", "commits", &MonthTrend::Commits}};
  for (const Analysis& a : Analyses()) out.insert(out.end(), a.Series.begin(), a.Series.end());
  out.push_back({"authors", "authors", &MonthTrend::Authors});
  return out;
}

Expected<Trends> ComputeTrends(const history::History& history, const Span& span, const policy::Policy& rules) {
  // Comes first because the hooks of the analyses are called further down.
  if (auto s = InitAnalyses(); !s) return Fail(std::move(s.error()));
  auto subjects = history.DatedSubjects();
  RETURN_IF_ERROR(subjects);
  auto commits = history.Commits();
  RETURN_IF_ERROR(commits);

  const int64_t from = std::min(span.From, span.To), to = span.To;
  const int64_t first = monthIndex(from);
  // Both end months count: November 2023 to February 2024 is 24289 - 24286 + 1 = 4, and a span
  // within one month gives 1.
  const size_t count = static_cast<size_t>(monthIndex(to) - first + 1);
  Trends out;
  out.Months.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const int64_t index = first + static_cast<int64_t>(i);
    // A month is partial unless the span covers it from its first second to its last; a span
    // starting on 15 March makes March partial.
    out.Months[i].Month = monthName(index);
    // The span holds both its ends.
    out.Months[i].Partial = monthStart(index) < from || monthStart(index + 1) - 1 > to;
  }

  // Every commit's month, found by hash: the other listings know no dates.
  CommitMonths monthOf;
  monthOf.Reserve(subjects->size());
  for (const history::Subject& s : *subjects) {
    // Commits dated outside the span are counted in its first or last month. Without the clamp, at
    // could point outside Months.
    const size_t at = static_cast<size_t>(monthIndex(std::clamp(s.Time, from, to)) - first);
    monthOf.Add(s.Hash, at);
    ++out.Months[at].Commits;
  }
  // A set per month counts an author once however many commits they made in it. It holds views, so
  // commits must stay alive until the sizes are taken.
  std::vector<std::unordered_set<std::string_view>> authors(count);
  for (const git::MessageRecord& c : *commits) {
    // A commit whose hash is not among the dated subjects has no month and is left out.
    if (const auto at = monthOf.Of(c.Hash)) authors[*at].insert(c.Author);
  }
  for (size_t i = 0; i < count; ++i) out.Months[i].Authors = static_cast<int64_t>(authors[i].size());
  // Runs once Months has its full size, since the hooks write into existing slots through monthOf.
  for (const Analysis& a : Analyses()) {
    if (a.Monthly == nullptr) continue;
    if (auto s = a.Monthly(history, rules, monthOf, out.Months); !s) return Fail(std::move(s.error()));
  }
  return out;
}

// Stops at the first failing hook, which can leave out partly filled; RunAll then gives up the
// whole report.
Status ComputeOwnership(const history::History& history, Trends& out, const policy::Policy& rules) {
  for (const Analysis& a : Analyses()) {
    if (a.Ownership == nullptr) continue;
    if (auto s = a.Ownership(history, rules, out); !s) return s;
  }
  return Ok();
}

// Calls LineCount from several threads at once. The stop test is constantly false, so a file
// without a count does not keep later ones from being read. The output follows the order of files.
std::vector<FileSize> CountFileSizes(const history::History& history, const std::vector<std::string>& files,
                                     const std::unordered_map<std::string, int64_t>& changes) {
  // Files are read side by side: the changed ones are in the page cache already, and the rest is
  // mostly waiting on the disk.
  const auto lines = history::ParallelMap<std::string, std::optional<int64_t>>(
      files, [&](const std::string& p) { return history.LineCount(p); },
      [](const std::optional<int64_t>&) { return false; });
  std::vector<FileSize> out;
  out.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    // Files without a line count are dropped, so the result can be shorter than files.
    if (!lines[i]) continue;
    const auto c = changes.find(files[i]);
    // A file with no entry in changes is listed with 0 changes.
    out.push_back({files[i], *lines[i], c == changes.end() ? 0 : c->second});
  }
  return out;
}

platform::Json ToJSON(const Trends& trends) {
  const std::vector<MonthSeries> series = MonthlySeries();
  platform::Json months = platform::Json::array();
  for (const MonthTrend& m : trends.Months) {
    platform::Json o = platform::Json::object();
    o["month"] = m.Month;
    o["partial"] = m.Partial;
    // Reads each count through its member pointer, so the keys written are the ones MonthlySeries
    // lists.
    for (const MonthSeries& s : series) o[std::string(s.Key)] = m.*s.Count;
    months.push_back(std::move(o));
  }
  platform::Json out = platform::Json::object();
  out["months"] = std::move(months);
  platform::Json bus = platform::Json::object();
  bus["authors"] = trends.Bus.Authors;
  bus["files_analyzed"] = trends.Bus.FilesAnalyzed;
  bus["files_covered"] = trends.Bus.FilesCovered;
  out["bus_factor"] = std::move(bus);
  return out;
}

}  // namespace kestrova::analyzer
