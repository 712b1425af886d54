#include "analyzer/analyses.h"

#include <algorithm>
#include <array>
#include <string>

namespace kestrova::analyzer {

namespace {

constexpr std::string_view kHotspotKeys[] = {"returned", "total_commits", "tracked_files"};
constexpr std::string_view kDeadCodeKeys[] = {"dead_total", "returned", "touched_in_period", "tracked_files"};
constexpr std::string_view kComplexityKeys[] = {"files_considered", "returned"};
constexpr std::string_view kVelocityKeys[] = {"feat_ratio", "total_commits", "trend_signal"};
constexpr std::string_view kSiloKeys[] = {"concentration_threshold", "files_analyzed", "min_commits", "silos_found"};
constexpr std::string_view kCouplingKeys[] = {"commits_analyzed", "coupling_threshold", "min_shared_commits",
                                              "pairs_above_threshold"};
constexpr std::string_view kCouplingOptional[] = {"mass_change_commits_skipped"};
constexpr std::string_view kMergeKeys[] = {"avg_commits_per_merge", "discipline_signal", "reviewer_diversity",
                                           "self_merge_ratio",      "self_merges",       "total_merges",
                                           "unique_reviewers"};
constexpr std::string_view kAIKeys[] = {"ai_commit_ratio", "ai_commits",        "ai_unreviewed",  "ai_unreviewed_ratio",
                                        "bot_commits",     "governance_signal", "tools_detected", "total_commits"};

const std::array<Analysis, 8> kAnalyses{{
    {name::Hotspots, &AnalyzeHotspots, "tracked_files", kHotspotKeys, {}, 0},
    {name::DeadCode, &AnalyzeDeadCode, "dead_total", kDeadCodeKeys, {}, 4},
    {name::ComplexityChurn, &AnalyzeComplexityChurn, "files_considered", kComplexityKeys, {}, 1},
    {name::VelocityTrend, &AnalyzeVelocityTrend, "", kVelocityKeys, {}, 2},
    {name::KnowledgeSilos, &AnalyzeKnowledgeSilos, "silos_found", kSiloKeys, {}, 3},
    {name::TemporalCoupling, &AnalyzeTemporalCoupling, "pairs_above_threshold", kCouplingKeys, kCouplingOptional, 5},
    {name::MergeDiscipline, &AnalyzeMergeDiscipline, "total_merges", kMergeKeys, {}, 6},
    {name::AIGovernance, &AnalyzeAIGovernance, "total_commits", kAIKeys, {}, 7},
}};

}  // namespace

std::span<const Analysis> Analyses() {
  return kAnalyses;
}

const Analysis* FindAnalysis(std::string_view n) {
  auto it = std::ranges::find(kAnalyses, n, &Analysis::Name);
  return it == kAnalyses.end() ? nullptr : &*it;
}

std::span<const Analysis* const> AnalysesForSummary() {
  static const auto ordered = [] {
    std::array<const Analysis*, kAnalyses.size()> a{};
    for (size_t i = 0; i < kAnalyses.size(); ++i) a[i] = &kAnalyses[i];
    std::ranges::sort(a, {}, &Analysis::SummaryPosition);
    return a;
  }();
  return ordered;
}

int64_t TotalOf(std::string_view n, const Summary& summary) {
  const Analysis* a = FindAnalysis(n);
  if (a == nullptr || a->TotalsKey.empty()) return 0;
  return SummaryInt(summary, std::string(a->TotalsKey));
}

const Result* ResultOf(const Report& report, std::string_view n) {
  auto it = report.Results.find(std::string(n));
  return it == report.Results.end() ? nullptr : &it->second;
}

}  // namespace kestrova::analyzer
