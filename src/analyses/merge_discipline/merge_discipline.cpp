/*
 * Measures how often merges bring in nothing but the merger's own work, and how many people do the
 * merging. AnalyzeMergeDiscipline reads the merges, looks up the authors each one brought in, and
 * reduces both to one record of counts and ratios. That record must be complete before
 * disciplineSignal turns it into a single word by the policy's limits. IsSelfMerge holds the test
 * for one merge, and the monthly trend uses it too, so both count alike.
 */
#include "analyses/merge_discipline/merge_discipline.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/shared.h"

namespace kestrova::analyzer {

namespace {

// The first match wins: solo hides the other verdicts, and exemplary is tested before weak.
std::string disciplineSignal(const policy::Merges& rules, const MergeDisciplineItem& m) {
  if (m.TotalMerges == 0) return "no_data";
  // Either the number of mergers alone decides, or low diversity or a small number of merges does.
  const bool solo = rules.SoloByMergers
                        ? m.UniqueReviewers <= 1
                        : m.ReviewerDiversity <= rules.SoloDiversity || m.TotalMerges <= rules.SoloMerges;
  if (solo) return "solo";
  if (m.SelfMergeRatio <= rules.ExemplarySelfMerges && m.ReviewerDiversity >= rules.ExemplaryDiversity) {
    return "exemplary";
  }
  if (m.SelfMergeRatio >= rules.WeakSelfMerges) return "weak";
  return "adequate";
}

}  // namespace

bool IsSelfMerge(const std::string& merger, const history::MergedAuthorSet& brought) {
  const auto& names = brought.authors;
  return names.empty() || (names.size() == 1 && *names.begin() == merger);
}

Expected<Result> AnalyzeMergeDiscipline(const RunInputs& in) {
  Stopwatch sw;
  // Each merge with the name of who merged it: under folders, the merges that brought changes there
  // (each with all it brought in).
  auto merges = in.Repo.Merges();
  RETURN_IF_ERROR(merges);
  std::set<std::string> reviewers;
  std::vector<std::string> hashes;
  for (const git::HashAuthor& m : *merges) {
    reviewers.insert(m.Author);
    hashes.push_back(m.Hash);
  }
  // The answers are read by position, so hashes must keep the order of merges.
  auto ranges = in.Repo.MergeAuthors(hashes);
  RETURN_IF_ERROR(ranges);

  int64_t total = 0;
  int64_t selfMerges = 0;
  int64_t commitSum = 0;
  for (size_t i = 0; i < merges->size(); ++i) {
    ++total;
    // A merge whose range git could not list only loses its details.
    const std::optional<history::MergedAuthorSet>& authors = (*ranges)[i];
    // Such a merge stays in the total: 4 self-merges among 10 merges, 2 of them unlisted, still
    // give a ratio of 0.4.
    if (!authors) continue;
    commitSum += authors->commits;
    if (IsSelfMerge((*merges)[i].Author, *authors)) ++selfMerges;
  }

  MergeDisciplineItem item;
  item.TotalMerges = total;
  item.SelfMerges = selfMerges;
  item.UniqueReviewers = static_cast<int64_t>(reviewers.size());
  // Without merges the ratios keep their zero defaults.
  if (total > 0) {
    const double t = static_cast<double>(total);
    item.SelfMergeRatio = roundTo(static_cast<double>(selfMerges) / t, 4);
    // For example, 3 mergers over 12 merges give 0.25.
    item.ReviewerDiversity = roundTo(static_cast<double>(item.UniqueReviewers) / t, 4);
    item.AvgCommitsPerMerge = roundTo(static_cast<double>(commitSum) / t, 2);
  }

  Result res;
  res.Name = name::MergeDiscipline;
  res.Summary = {{"total_merges", item.TotalMerges},
                 {"self_merges", item.SelfMerges},
                 {"self_merge_ratio", item.SelfMergeRatio},
                 {"unique_reviewers", item.UniqueReviewers},
                 {"reviewer_diversity", item.ReviewerDiversity},
                 {"avg_commits_per_merge", item.AvgCommitsPerMerge},
                 {"discipline_signal", disciplineSignal(in.Rules.Merges, item)}};
  res.Items = item;
  res.ExecutionMS = sw.ElapsedMS();
  return res;
}

}  // namespace kestrova::analyzer
