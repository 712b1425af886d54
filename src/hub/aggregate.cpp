/*
 * Turns the figures of an analysis report and the caller's repository statistics into one
 * ReportPayload. BuildReportPayload drives the work: it reduces counts to ratios with safeRatio,
 * weighs them with computeHealth, takes the commit-mix labels from buildSignals and fills the
 * score and count maps. Ratios keep full precision until they are stored, so rounding affects what
 * is reported but not the health score or the classification.
 */
#include "hub/aggregate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "analyzer/analyses.h"

namespace kestrova::hub {

using payload::PayloadMap;
using payload::RepoMeta;
using payload::ReportPayload;

namespace {

std::string utcNowRFC3339() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  // Converts to UTC, which the literal Z in the format below asserts, and writes into the local tm
  // rather than a shared static one.
  gmtime_r(&now, &tm);
  char buf[32];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return std::string(buf, n);
}

}  // namespace

int64_t intFromSummary(const analyzer::Summary& s, const std::string& key) {
  return analyzer::SummaryInt(s, key);
}

double floatFromSummary(const analyzer::Summary& s, const std::string& key) {
  return analyzer::SummaryFloat(s, key);
}

std::string stringFromSummary(const analyzer::Summary& s, const std::string& key, const std::string& def) {
  std::string t = analyzer::SummaryText(s, key);
  // A stored empty text also gives def, so callers cannot tell it from a missing key.
  return t.empty() ? def : t;
}

double safeRatio(int64_t n, int64_t d) {
  if (d <= 0) return 0;
  const double r = static_cast<double>(n) / static_cast<double>(d);
  // The numerator may exceed the denominator: 5 silos over 2 authors gives 2.5, which counts as 1.
  if (r > 1) return 1;
  if (r < 0) return 0;
  return r;
}

double round2(double x) {
  // For example, 0.125 becomes 12.5, rounds to 13 and gives 0.13.
  return std::round(x * 100) / 100;
}

int64_t computeHealth(double hotspotDensity, double deadCodeRatio, double siloRisk, double couplingIndex,
                      double aiTerm) {
  // The weights add up to 100, so terms within 0..1 keep the sum within 0..100. Terms of 0.2, 0.1,
  // 0.5, 0.25 and 0.2 cost 5 + 2 + 10 + 5 + 3 = 25 points and leave 75.
  double sum = 25 * hotspotDensity;
  sum += 20 * deadCodeRatio;
  sum += 20 * siloRisk;
  sum += 20 * couplingIndex;
  sum += 15 * aiTerm;
  double x = 100 - sum;
  // Both comparisons are false for NaN, so the clamps let it through to the check below.
  if (x < 0) x = 0;
  if (x > 100) x = 100;
  // A NaN term (only from a corrupt summary) must not reach the integer conversion.
  if (std::isnan(x)) return 0;
  return static_cast<int64_t>(std::round(x));
}

PayloadMap buildSignals(const analyzer::Report& report) {
  const analyzer::PayloadFigures f = analyzer::PayloadFiguresOf(report);
  const double feature = f.FeatureRatio;
  const double bug = f.BugRatio;
  const double refactor = f.RefactorRatio;

  // The first match wins, so a high bug ratio hides a high refactor ratio. Thresholds are strict
  // and see unrounded values: 0.404 is firefighting although it is stored as 0.4, while exactly
  // 0.4 is not.
  std::string classification = "balanced";
  if (bug > 0.4) {
    classification = "firefighting";
  } else if (feature > 0.6) {
    classification = "feature_heavy";
  } else if (refactor > 0.3) {
    classification = "maintenance_heavy";
  }

  PayloadMap m;
  m["feature_ratio"] = round2(feature);
  m["bug_ratio"] = round2(bug);
  m["refactor_ratio"] = round2(refactor);
  m["classification"] = classification;
  return m;
}

ReportPayload BuildReportPayload(const analyzer::Report& report, const std::string& version, const std::string& alias,
                                 int64_t commitsCount, int64_t filesCount, int64_t authorsCount, int64_t ageDays,
                                 const std::string& primaryLanguage) {
  const analyzer::PayloadFigures f = analyzer::PayloadFiguresOf(report);
  const int64_t critical = f.HotspotsCritical;
  const int64_t warning = f.HotspotsWarning;
  const int64_t silos = f.Silos;
  const int64_t deadFiles = f.DeadFiles;
  const int64_t pairs = f.CoupledPairs;
  const std::string& trend = f.Trend;
  const std::string& discipline = f.Discipline;
  const double selfMerge = f.SelfMergeRatio;
  const std::string& governance = f.Governance;
  const double aiRatio = f.AICommitRatio;
  const double aiUnreviewedRatio = f.AIUnreviewedRatio;
  const int64_t aiCommits = f.AICommits;
  const int64_t aiUnreviewed = f.AIUnreviewed;
  const int64_t botCommits = f.BotCommits;

  int64_t flagged = 0;
  // Saturates on overflow, since a wrapped negative sum would turn the density into 0.
  if (__builtin_add_overflow(critical, warning, &flagged)) flagged = INT64_MAX;
  const double h = safeRatio(flagged, filesCount);
  const double d = safeRatio(deadFiles, filesCount);
  // With no authors the divisor becomes 1, so a single silo gives the full risk of 1 instead of
  // safeRatio's 0.
  const double s = safeRatio(silos, std::max<int64_t>(authorsCount, 1));
  const double c = safeRatio(pairs, filesCount);
  // Both ratios must be high to cost much: 0.5 times 0.4 gives 0.2, or 3 health points.
  double r = aiRatio * aiUnreviewedRatio;
  if (r > 1) r = 1;

  const int64_t health = computeHealth(h, d, s, c, r);
  PayloadMap signals = buildSignals(report);
  const std::string analyzedAt = utcNowRFC3339();

  PayloadMap scores;
  scores["health"] = health;
  scores["hotspot_density"] = round2(h);
  scores["silo_risk"] = round2(s);
  scores["dead_code_ratio"] = round2(d);
  scores["coupling_index"] = round2(c);
  scores["velocity_trend"] = trend;
  scores["discipline_signal"] = discipline;
  scores["self_merge_ratio"] = round2(selfMerge);
  scores["governance_signal"] = governance;
  scores["ai_commit_ratio"] = round2(aiRatio);
  scores["ai_unreviewed_ratio"] = round2(aiUnreviewedRatio);

  PayloadMap counts;
  counts["hotspots_critical"] = critical;
  counts["hotspots_warning"] = warning;
  counts["silos_detected"] = silos;
  counts["dead_files_detected"] = deadFiles;
  counts["ai_commits"] = aiCommits;
  counts["ai_unreviewed"] = aiUnreviewed;
  counts["bot_commits"] = botCommits;

  ReportPayload p;
  p.CLIVersion = version;
  p.AnalyzedAt = analyzedAt;
  // Filled by position: the four adjacent integers must stay in this order, as a swap would still
  // compile.
  p.Repo = RepoMeta{alias, commitsCount, filesCount, authorsCount, ageDays, primaryLanguage};
  p.Scores = std::move(scores);
  p.Signals = std::move(signals);
  p.Counts = std::move(counts);
  p.NarrativeFR = "Generated by kestrova CLI " + version + ".";
  return p;
}

}  // namespace kestrova::hub
