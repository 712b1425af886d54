#include "analyses/dead_code/dead_code.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/shared.h"
#include "platform/dates.h"

namespace kestrova::analyzer {

namespace {

// The tracked paths not in touched, in their order.
std::vector<std::string> untouched(const std::vector<std::string>& tracked, const std::vector<std::string>& touched) {
  // The views point into the strings of touched, which must outlive this set.
  std::unordered_set<std::string_view> ex(touched.begin(), touched.end());
  std::vector<std::string> out;
  for (const auto& s : tracked) {
    if (!ex.contains(s)) out.push_back(s);
  }
  return out;
}

int64_t digits(std::string_view s, size_t at, size_t n) {
  int64_t v = 0;
  for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

bool isoShaped(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS+HH:MM (git's %cI), or Z in place of the offset.
  if (s.size() != 25 && s.size() != 20) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool digit = c >= '0' && c <= '9';
    switch (i) {
      case 4:
      case 7:
        if (c != '-') return false;
        break;
      case 10:
        if (c != 'T') return false;
        break;
      case 13:
      case 16:
      case 22:
        if (c != ':') return false;
        break;
      case 19:
        if (c != '+' && c != '-' && c != 'Z') return false;
        break;
      default:
        if (!digit) return false;
    }
  }
  return s.size() == 25 || s[19] == 'Z';
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The moment a date names, in seconds since 1970; nullopt for "" or another shape.
std::optional<int64_t> momentOf(std::string_view iso) {
  if (!isoShaped(iso)) return std::nullopt;
  int64_t t = daysFromCivil(digits(iso, 0, 4), digits(iso, 5, 2), digits(iso, 8, 2)) * 86400 +
              digits(iso, 11, 2) * 3600 + digits(iso, 14, 2) * 60 + digits(iso, 17, 2);
  if (iso[19] != 'Z') {
    const int64_t offset = digits(iso, 20, 2) * 3600 + digits(iso, 23, 2) * 60;
    t -= iso[19] == '+' ? offset : -offset;
  }
  return t;
}

// Whole calendar months from the date a change names (its own calendar day) to today.
int64_t monthsSince(std::string_view iso, const platform::Date& today) {
  const int64_t months = (today.year - digits(iso, 0, 4)) * 12 + static_cast<int64_t>(today.month) - digits(iso, 5, 2) -
                         (static_cast<int64_t>(today.day) < digits(iso, 8, 2) ? 1 : 0);
  return std::max<int64_t>(months, 0);
}

// The age buckets of code_age: whole months from, and below (0: no bound).
struct AgeBucket {
  std::string_view Label;
  int64_t From, Below;
};
constexpr AgeBucket kAgeBuckets[] = {{"under 1 month", 0, 1}, {"1-3 months", 1, 3},     {"3-6 months", 3, 6},
                                     {"6-12 months", 6, 12},  {"12-24 months", 12, 24}, {"24 months or more", 24, 0}};

// The age of a file no commit dates, and of one whose last change on HEAD's history came after an
// --as-of end: the walk starts from HEAD, so how old it was at the end is not known.
constexpr int64_t kUndated = -1, kAfterEnd = -2;

int64_t ageOf(std::string_view date, const std::optional<int64_t>& end, const platform::Date& today) {
  const auto moment = momentOf(date);
  if (!moment) return kUndated;
  if (end && *moment > *end) return kAfterEnd;
  return monthsSince(date, today);
}

// The files' ages as counts and lines per bucket; the files without an age are counted apart.
platform::Json ageDistribution(const history::History& repo, const std::vector<std::string>& files,
                               const std::vector<int64_t>& ages, const platform::Date& today) {
  std::vector<std::pair<int64_t, int64_t>> counts(std::size(kAgeBuckets));  // files, lines
  int64_t undated = 0, after = 0, lines = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const int64_t n = repo.LineCount(files[i]).value_or(0);
    lines += n;
    if (ages[i] < 0) {
      ++(ages[i] == kAfterEnd ? after : undated);
      continue;
    }
    size_t b = 0;
    while (kAgeBuckets[b].Below != 0 && ages[i] >= kAgeBuckets[b].Below) ++b;
    ++counts[b].first;
    counts[b].second += n;
  }
  platform::Json buckets = platform::Json::array();
  for (size_t b = 0; b < std::size(kAgeBuckets); ++b) {
    platform::Json o = platform::Json::object();
    o["label"] = kAgeBuckets[b].Label;
    o["from_months"] = kAgeBuckets[b].From;
    o["below_months"] = kAgeBuckets[b].Below == 0 ? platform::Json(nullptr) : platform::Json(kAgeBuckets[b].Below);
    o["files"] = counts[b].first;
    o["lines"] = counts[b].second;
    buckets.push_back(std::move(o));
  }
  platform::Json out = platform::Json::object();
  out["as_of"] = platform::FormatDate(today);
  out["files"] = static_cast<int64_t>(files.size());
  out["lines"] = lines;
  out["undated_files"] = undated;
  out["changed_after_end"] = after;
  out["buckets"] = std::move(buckets);
  return out;
}

}  // namespace

Expected<Result> AnalyzeDeadCode(const RunInputs& in) {
  Stopwatch sw;
  auto tracked = in.Repo.TrackedFiles();
  RETURN_IF_ERROR(tracked);
  auto touched = in.Repo.ChangedPaths();
  RETURN_IF_ERROR(touched);

  std::vector<std::string> dead = untouched(tracked->Items, touched->Items.order);
  std::sort(dead.begin(), dead.end());  // char_traits<char> compares as unsigned bytes
  const auto found = static_cast<int64_t>(dead.size());
  const bool oldestFirst = in.Rules.DeadCode.OldestFirst;
  // A run that reads only which files are dead asks for no dates, code age or not.
  const bool codeAge = in.Rules.DeadCode.CodeAge && in.DateDeadFiles;
  // By path, the paths a sequential walk would date are the first ones up to the cap; oldest first,
  // every dead file is dated before the cap.
  if (!oldestFirst && !codeAge) CapAt(dead, in.MaxResults);
  const platform::Date today = in.End ? platform::LocalDateOf(*in.End) : platform::LocalToday();
  // Code age dates every tracked file in the same walk, the dead ones among them.
  std::vector<int64_t> ages;
  std::optional<platform::Json> distribution;
  Expected<std::vector<std::string>> dates = std::vector<std::string>(dead.size());
  if (codeAge) {
    auto all = in.Repo.LastChangeDates(tracked->Items);
    RETURN_IF_ERROR(all);
    std::unordered_map<std::string_view, size_t> at;
    at.reserve(tracked->Items.size());
    ages.reserve(all->size());
    for (size_t i = 0; i < all->size(); ++i) {
      at.emplace(tracked->Items[i], i);
      ages.push_back(ageOf((*all)[i], in.End, today));
    }
    for (size_t i = 0; i < dead.size(); ++i) (*dates)[i] = (*all)[at.at(dead[i])];
    distribution = ageDistribution(in.Repo, tracked->Items, ages, today);
  } else if (in.DateDeadFiles || oldestFirst) {
    dates = in.Repo.LastChangeDates(dead);
  }
  RETURN_IF_ERROR(dates);

  std::vector<DeadFileItem> items;
  items.reserve(dead.size());
  for (size_t i = 0; i < dead.size(); ++i) {
    items.push_back({std::move(dead[i]), std::move((*dates)[i])});
    if (codeAge) items.back().AgeMonths = std::max(ageOf(items.back().LastModifiedAt, in.End, today), int64_t{-1});
  }
  if (oldestFirst) {
    // Moments, not the dates' text, compare: the changes were made in different time zones. A file no
    // commit dates goes last; equal moments keep path order.
    std::vector<std::pair<std::optional<int64_t>, size_t>> order;
    order.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) order.emplace_back(momentOf(items[i].LastModifiedAt), i);
    std::ranges::stable_sort(order, [](const auto& a, const auto& b) {
      if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
      return a.first.has_value() && *a.first < *b.first;
    });
    std::vector<DeadFileItem> sorted;
    sorted.reserve(items.size());
    for (const auto& [moment, i] : order) {
      sorted.push_back(std::move(items[i]));
      if (moment && !codeAge) sorted.back().AgeMonths = monthsSince(sorted.back().LastModifiedAt, today);
    }
    items = std::move(sorted);
  }
  if (oldestFirst || codeAge) CapAt(items, in.MaxResults);

  Result r;
  r.Name = name::DeadCode;
  r.Found = found;
  r.Summary = {{"tracked_files", static_cast<int64_t>(tracked->Counted.size())},
               {"touched_in_period", static_cast<int64_t>(touched->Counted.order.size())},
               {"dead_total", static_cast<int64_t>(untouched(tracked->Counted, touched->Counted.order).size())},
               {"returned", static_cast<int64_t>(items.size())}};
  r.Items = std::move(items);
  if (distribution) {
    r.Sections.emplace_back(std::string(kCodeAgeKey), std::move(*distribution));
    for (size_t i = 0; i < ages.size(); ++i) {
      if (ages[i] >= 0) r.Internal.emplace(std::string(kFileAgeKey) + tracked->Items[i], ages[i]);
    }
  }
  r.ExecutionMS = sw.ElapsedMS();
  return r;
}

}  // namespace kestrova::analyzer
