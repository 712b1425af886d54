#include "analyses/merge_discipline/merge_discipline.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/merge_range.h"
#include "analyzer/parallel.h"
#include "analyzer/shared.h"
#include "git/session.h"

namespace kestrova::analyzer {

Expected<MergedAuthorSet> mergedAuthors(const Context& ctx, const git::Git& g, const std::string& mergeHash) {
  git::LogOptions o;
  o.Format = "format:%an";
  o.RevisionRange = mergeRange(mergeHash);
  auto lines = g.Log(ctx, o);
  RETURN_IF_ERROR(lines);
  MergedAuthorSet s;
  for (std::string& author : git::NonBlankLines(*lines)) {
    s.authors.insert(std::move(author));
    ++s.commits;
  }
  return s;
}

namespace {

std::string disciplineSignal(int64_t totalMerges, double selfMergeRatio, double reviewerDiversity) {
  if (totalMerges == 0) return "no_data";
  if (reviewerDiversity <= 0.1 || totalMerges <= 2) return "solo";
  if (selfMergeRatio <= 0.2 && reviewerDiversity >= 0.3) return "exemplary";
  if (selfMergeRatio >= 0.7) return "weak";
  return "adequate";
}

struct rangeOutcome {
  Expected<MergedAuthorSet> authors;
  bool cancelled = false;
};

}  // namespace

Expected<Result> AnalyzeMergeDiscipline(const RunInputs& in) {
  Stopwatch sw;
  const Context& ctx = in.Ctx;
  const git::Git& g = in.Git;
  // Each merge with the name of who merged it: under folders, the merges that brought changes there
  // (each with all it brought in).
  using mergeCommit = git::HashAuthor;
  std::vector<mergeCommit> merges;
  if (in.Pathspecs.empty()) {
    auto lines = g.Log(ctx, windowMergesLog(in, git::HashAuthorFormat));
    RETURN_IF_ERROR(lines);
    merges = git::ParseHashAuthors(*lines);
  } else {
    auto under = folderMerges(in);
    RETURN_IF_ERROR(under);
    merges = std::move(under->Into);
  }
  std::set<std::string> reviewers;
  for (const mergeCommit& m : merges) reviewers.insert(m.Author);

  // The ranges come from the run's commit listing; a merge the listing cannot answer is asked of
  // git, one process each, side by side, and the outcomes are read in log order.
  std::vector<rangeOutcome> outcomes(merges.size(), rangeOutcome{MergedAuthorSet{}});
  std::vector<mergeCommit> askGit;
  std::vector<size_t> askedAt;
  if (g.PerItemQueries()) {
    askGit = merges;
    for (size_t i = 0; i < merges.size(); ++i) askedAt.push_back(i);
  } else if (!merges.empty()) {
    auto session = g.SessionForCall();
    MergeRanges ranges(session->Commits(ctx));
    for (size_t i = 0; i < merges.size(); ++i) {
      if (auto range = ranges.Range(merges[i].Hash)) {
        outcomes[i].authors = ranges.Authors(*range);
      } else {
        askGit.push_back(merges[i]);
        askedAt.push_back(i);
      }
    }
  }
  auto asked = ParallelMap<mergeCommit, rangeOutcome>(
      askGit,
      [&](const mergeCommit& m) {
        rangeOutcome r{mergedAuthors(ctx, g, m.Hash)};
        r.cancelled = !r.authors && ctx.Done();
        return r;
      },
      [](const rangeOutcome& r) { return r.cancelled; });
  for (size_t k = 0; k < asked.size(); ++k) {
    outcomes[askedAt[k]] = std::move(asked[k]);
    if (outcomes[askedAt[k]].cancelled) break;
  }

  int64_t total = 0;
  int64_t selfMerges = 0;
  int64_t commitSum = 0;
  for (size_t i = 0; i < merges.size(); ++i) {
    rangeOutcome& r = outcomes[i];
    // A cancelled run fails like any other git failure; an ordinary failed range only loses
    // that merge's details.
    if (r.cancelled) return Fail(std::move(r.authors.error()));
    ++total;
    if (!r.authors) continue;
    commitSum += r.authors->commits;
    const auto& names = r.authors->authors;
    if (names.empty() || (names.size() == 1 && *names.begin() == merges[i].Author)) ++selfMerges;
  }

  MergeDisciplineItem item;
  item.TotalMerges = total;
  item.SelfMerges = selfMerges;
  item.UniqueReviewers = static_cast<int64_t>(reviewers.size());
  if (total > 0) {
    const double t = static_cast<double>(total);
    item.SelfMergeRatio = roundTo(static_cast<double>(selfMerges) / t, 4);
    item.ReviewerDiversity = roundTo(static_cast<double>(item.UniqueReviewers) / t, 4);
    item.AvgCommitsPerMerge = roundTo(static_cast<double>(commitSum) / t, 2);
  }

  Result res;
  res.Name = name::MergeDiscipline;
  res.Summary = {
      {"total_merges", item.TotalMerges},
      {"self_merges", item.SelfMerges},
      {"self_merge_ratio", item.SelfMergeRatio},
      {"unique_reviewers", item.UniqueReviewers},
      {"reviewer_diversity", item.ReviewerDiversity},
      {"avg_commits_per_merge", item.AvgCommitsPerMerge},
      {"discipline_signal", disciplineSignal(item.TotalMerges, item.SelfMergeRatio, item.ReviewerDiversity)}};
  res.Items = item;
  res.ExecutionMS = sw.ElapsedMS();
  return res;
}

}  // namespace kestrova::analyzer
