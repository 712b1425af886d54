/*
 * Reads figures back out of summaries and writes a report as JSON and as short lines of text. The
 * JSON of a report is put together from the overloads for its parts, from the policy and results
 * down to the summary values. Settings that were not given mostly leave their key out instead of
 * writing an empty value.
 */
#include "analyzer/model.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "analyses/knowledge_silos/former_contributors.h"
#include "analyzer/analyses.h"
#include "analyzer/baseline.h"
#include "analyzer/shared.h"

namespace kestrova::analyzer {

using platform::Json;

int64_t SummaryInt(const Summary& s, const std::string& key) {
  auto it = s.find(key);
  if (it == s.end()) return 0;
  if (const auto* i = std::get_if<int64_t>(&it->second)) return *i;
  if (const auto* d = std::get_if<double>(&it->second)) {
    // Truncate toward zero; values no int64 can hold (NaN, huge) read as 0 rather than UB.
    const double t = std::trunc(*d);
    // The lower bound is allowed because -2^63 fits an int64_t, while 2^63 is already one too
    // many. Within them 2.9 reads as 2 and -2.9 as -2.
    if (!std::isfinite(t) || t < -9223372036854775808.0 || t >= 9223372036854775808.0) return 0;
    return static_cast<int64_t>(t);
  }
  return 0;
}

double SummaryFloat(const Summary& s, const std::string& key) {
  auto it = s.find(key);
  if (it == s.end()) return 0;
  if (const auto* d = std::get_if<double>(&it->second)) return *d;
  if (const auto* i = std::get_if<int64_t>(&it->second)) return static_cast<double>(*i);
  return 0;
}

std::string SummaryText(const Summary& s, const std::string& key) {
  auto it = s.find(key);
  if (it == s.end()) return "";
  if (const auto* t = std::get_if<std::string>(&it->second)) return *t;
  return "";
}

// Tries the analysis's own count first, then the totals key. With 20 items held at a cap of 20 and
// a total of 57 the answer is 57; with 12 held it is 12. Taking the larger value keeps the answer
// from falling below the items held.
int64_t ItemsFound(std::string_view analysis, const Result& r, int64_t maxResults) {
  const int64_t held = ItemsLen(r.Items);
  if (r.Found) return std::max(*r.Found, held);
  const Analysis* a = FindAnalysis(analysis);
  if (a == nullptr || a->Rows == nullptr) return held;
  // A list short of the cap was not cut, whatever its totals key counts.
  if (!CapReached(static_cast<size_t>(held), maxResults)) return held;
  return std::max(TotalOf(analysis, r.Summary), held);
}

Json ToJSON(const Summary& s) {
  Json o = Json::object();
  for (const auto& [k, v] : s) {
    // Visiting the variant stores each value under its own JSON type, so a count stays an integer
    // and a signal word a string.
    std::visit([&](const auto& x) { o[k] = x; }, v);
  }
  return o;
}

Json ToJSON(const Result& r) {
  Json o = Json::object();
  o["name"] = r.Name;
  o["items"] = r.Items.ToJSON();
  o["summary"] = ToJSON(r.Summary);
  o["execution_ms"] = r.ExecutionMS;
  // Sections come last, so one that shared a key with the members above would replace that value.
  for (const auto& [key, value] : r.Sections) o[key] = value;
  return o;
}

Json ToJSON(const PolicyInForce& p) {
  Json o = Json::object();
  if (!p.File.empty()) o["file"] = p.File;
  o["hash"] = p.Hash;
  o["profile"] = p.Profile;
  return o;
}

std::string PolicyText(const PolicyInForce& p) {
  // Twelve digits tell two policies apart at a glance; the JSON holds the whole hash.
  constexpr size_t kShownDigits = 12;
  const std::string_view prefix = "sha256:";
  std::string hash = p.Hash;
  // The prefix and twelve digits make 19 characters. A hash that is no longer than that, or has
  // another prefix, is shown whole.
  if (hash.starts_with(prefix) && hash.size() > prefix.size() + kShownDigits) {
    hash.resize(prefix.size() + kShownDigits);
  }
  std::string out = p.Profile + " profile";
  if (!p.File.empty()) out += ", " + p.File;
  return out + " (" + hash + ")";
}

std::string UTCText(int64_t unixSeconds) {
  const auto t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  // The conversion fails when the year does not fit the calendar fields; the bare number of
  // seconds is returned then.
  if (::gmtime_r(&t, &tm) == nullptr) return std::to_string(unixSeconds);
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return std::string(buf, n);
}

std::string WindowEndText(const WindowEnd& end) {
  if (end.Commit.empty()) return UTCText(end.Time);
  return UTCText(end.Time) + " (commit " + end.Commit.substr(0, 12) + ")";
}

Json ToJSON(const Report& r) {
  Json opts = Json::object();
  const ReportOptions& ro = r.Options;
  // The end time is written for every --as-of, the commit only when a revision was named.
  if (ro.AsOf) {
    Json end = Json::object();
    if (!ro.AsOf->Commit.empty()) end["commit"] = ro.AsOf->Commit;
    end["end"] = UTCText(ro.AsOf->Time);
    opts["as_of"] = std::move(end);
  }
  opts["cost_per_dev_day_cents"] = ro.CostPerDevDayCents;
  // A reader must take a missing flag as false and a missing list as empty, as neither is written
  // in that state.
  if (ro.CountsByExtension) opts["counts_by_extension"] = true;
  if (!ro.Exclude.empty()) opts["exclude"] = ro.Exclude;
  if (ro.ExcludeVendored) opts["exclude_vendored"] = true;
  opts["file_extensions"] = ro.FileExtensions;
  if (!ro.Include.empty()) opts["include"] = ro.Include;
  if (ro.Mailmap) opts["mailmap"] = true;
  opts["max_results"] = ro.MaxResults;
  if (!ro.Paths.empty()) opts["paths"] = ro.Paths;
  opts["period_end"] = ro.PeriodEnd;
  opts["period_start"] = ro.PeriodStart;
  if (ro.Policy) opts["policy"] = ToJSON(*ro.Policy);
  Json results = Json::object();
  for (const auto& [k, v] : r.Results) results[k] = ToJSON(v);
  // Warnings, file sizes, rules and the set of tracked files are not written, so a report read
  // back from this JSON cannot recover them from it.
  Json o = Json::object();
  if (r.Baseline) o["baseline"] = ToJSON(*r.Baseline);
  o["options"] = std::move(opts);
  o["results"] = std::move(results);
  if (r.Trends) o["trends"] = ToJSON(*r.Trends);
  if (r.FormerContributors) o["former_contributors"] = ToJSON(*r.FormerContributors);
  return o;
}

}  // namespace kestrova::analyzer
