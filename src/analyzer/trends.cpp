#include "analyzer/trends.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "analyses/ai_governance/ai_governance.h"
#include "analyses/ai_governance/ai_signatures.h"
#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyses/merge_discipline/merge_discipline.h"
#include "analyses/velocity_trend/velocity_trend.h"
#include "history/history.h"
#include "history/parallel.h"
#include "platform/dates.h"

namespace kestrova::analyzer {
namespace {

namespace chrono = std::chrono;

// Months since the start of year 0, in UTC.
int64_t monthIndex(int64_t unixSeconds) {
  const chrono::year_month_day day{chrono::floor<chrono::days>(chrono::sys_seconds{chrono::seconds{unixSeconds}})};
  return static_cast<int64_t>(static_cast<int>(day.year())) * 12 + static_cast<unsigned>(day.month()) - 1;
}

// The first moment of a month, in seconds since 1970.
int64_t monthStart(int64_t index) {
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

Span WindowSpan(const history::History& history, int64_t months, int64_t now) {
  if (const auto first = history.WindowFromFirstCommit()) return {std::clamp<int64_t>(*first, 0, now), now};
  const std::time_t t = now;
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return {now, now};
  const platform::Date from = platform::SubtractMonths(
      {local.tm_year + 1900, static_cast<unsigned>(local.tm_mon) + 1, static_cast<unsigned>(local.tm_mday)},
      platform::WindowMonths(months));
  // Before 1970 git lists the whole history; so does the span.
  if (from.year < 1970) return {0, now};
  std::tm start = local;
  start.tm_year = static_cast<int>(from.year - 1900);
  start.tm_mon = static_cast<int>(from.month) - 1;
  start.tm_mday = static_cast<int>(from.day);
  start.tm_isdst = -1;
  const std::time_t s = std::mktime(&start);
  return {s < 0 ? 0 : std::min<int64_t>(s, now), now};
}

Expected<Trends> ComputeTrends(const history::History& history, const Span& span) {
  if (auto s = InitSignatures(); !s) return Fail(std::move(s.error()));
  auto subjects = history.DatedSubjects();
  RETURN_IF_ERROR(subjects);
  auto commits = history.Commits();
  RETURN_IF_ERROR(commits);
  auto merges = history.Merges();
  RETURN_IF_ERROR(merges);
  std::vector<std::string> mergeHashes;
  mergeHashes.reserve(merges->size());
  for (const git::HashAuthor& m : *merges) mergeHashes.push_back(m.Hash);
  auto brought = history.MergeAuthors(mergeHashes);
  RETURN_IF_ERROR(brought);

  const int64_t from = std::min(span.From, span.To), to = span.To;
  const int64_t first = monthIndex(from);
  const size_t count = static_cast<size_t>(monthIndex(to) - first + 1);
  Trends out;
  out.Months.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const int64_t index = first + static_cast<int64_t>(i);
    out.Months[i].Month = monthName(index);
    // The span holds both its ends.
    out.Months[i].Partial = monthStart(index) < from || monthStart(index + 1) - 1 > to;
  }

  // Every commit's month, found by hash: the other listings know no dates.
  std::unordered_map<std::string_view, size_t> monthOf;
  monthOf.reserve(subjects->size());
  for (const history::Subject& s : *subjects) {
    const size_t at = static_cast<size_t>(monthIndex(std::clamp(s.Time, from, to)) - first);
    monthOf.emplace(s.Hash, at);
    MonthTrend& m = out.Months[at];
    ++m.Commits;
    if (const auto kind = ClassifySubject(s.Text)) {
      ++(*kind == SubjectKind::Feature ? m.Feature : *kind == SubjectKind::Fix ? m.Fix : m.Other);
    }
  }
  std::vector<std::unordered_set<std::string_view>> authors(count);
  std::string scratch;
  for (const git::MessageRecord& c : *commits) {
    const auto at = monthOf.find(c.Hash);
    if (at == monthOf.end()) continue;
    authors[at->second].insert(c.Author);
    const CommitSignature found = SignatureOf(c.Author, c.Message, scratch);
    if (found.Bot) ++out.Months[at->second].Bots;
    if (found.AI) ++out.Months[at->second].AIAssisted;
  }
  for (size_t i = 0; i < count; ++i) out.Months[i].Authors = static_cast<int64_t>(authors[i].size());
  for (size_t i = 0; i < merges->size(); ++i) {
    const auto at = monthOf.find((*merges)[i].Hash);
    if (at == monthOf.end()) continue;
    MonthTrend& m = out.Months[at->second];
    ++m.Merges;
    // A merge whose range git could not list is no self-merge, as merge_discipline counts it.
    if ((*brought)[i] && IsSelfMerge((*merges)[i].Author, *(*brought)[i])) ++m.SelfMerges;
  }
  return out;
}

Status ComputeOwnership(const history::History& history, Trends& out) {
  auto blocks = history.AuthorsWithFiles();
  RETURN_IF_ERROR(blocks);
  const std::vector<FileOwner> owners = MainContributors(*blocks);
  std::unordered_map<std::string_view, std::pair<int64_t, int64_t>> led;  // files, silos
  for (const FileOwner& o : owners) {
    auto& [files, silos] = led[o.MainContributor];
    ++files;
    if (IsSilo(o)) ++silos;
  }
  std::vector<std::pair<int64_t, std::string_view>> byFiles;
  byFiles.reserve(led.size());
  out.SiloOwners.clear();
  for (const auto& [author, counts] : led) {
    byFiles.emplace_back(counts.first, author);
    if (counts.second > 0) out.SiloOwners.push_back({std::string(author), counts.second});
  }
  std::sort(byFiles.begin(), byFiles.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  std::sort(out.SiloOwners.begin(), out.SiloOwners.end(), [](const SiloOwner& a, const SiloOwner& b) {
    return a.Files != b.Files ? a.Files > b.Files : a.Author < b.Author;
  });
  out.Bus = {0, static_cast<int64_t>(owners.size()), 0};
  for (const auto& [files, _] : byFiles) {
    if (out.Bus.FilesCovered * 2 >= out.Bus.FilesAnalyzed) break;
    ++out.Bus.Authors;
    out.Bus.FilesCovered += files;
  }
  return Ok();
}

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
    if (!lines[i]) continue;
    const auto c = changes.find(files[i]);
    out.push_back({files[i], *lines[i], c == changes.end() ? 0 : c->second});
  }
  return out;
}

platform::Json ToJSON(const Trends& trends) {
  platform::Json months = platform::Json::array();
  for (const MonthTrend& m : trends.Months) {
    platform::Json o = platform::Json::object();
    o["month"] = m.Month;
    o["partial"] = m.Partial;
    o["commits"] = m.Commits;
    o["feature"] = m.Feature;
    o["fix"] = m.Fix;
    o["other"] = m.Other;
    o["merges"] = m.Merges;
    o["self_merges"] = m.SelfMerges;
    o["ai_assisted"] = m.AIAssisted;
    o["bots"] = m.Bots;
    o["authors"] = m.Authors;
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
