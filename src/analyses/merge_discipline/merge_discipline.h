#pragma once
// How the window's merges were reviewed: merged by their own author or by someone else: the record its report lists.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyzer.h"
#include "analyzer/fields.h"

namespace kestrova::analyzer {

struct Analysis;

// The key of its result and of its JSON.
namespace name {
inline constexpr std::string_view MergeDiscipline = "merge_discipline";
}  // namespace name

struct MergeDisciplineItem {
  int64_t TotalMerges = 0;
  int64_t SelfMerges = 0;
  double SelfMergeRatio = 0;
  int64_t UniqueReviewers = 0;
  double ReviewerDiversity = 0;
  double AvgCommitsPerMerge = 0;
};

template <>
struct FieldsOf<MergeDisciplineItem> {
  static constexpr std::tuple List{Field{"total_merges", &MergeDisciplineItem::TotalMerges},
                                   Field{"self_merges", &MergeDisciplineItem::SelfMerges},
                                   Field{"self_merge_ratio", &MergeDisciplineItem::SelfMergeRatio},
                                   Field{"unique_reviewers", &MergeDisciplineItem::UniqueReviewers},
                                   Field{"reviewer_diversity", &MergeDisciplineItem::ReviewerDiversity},
                                   Field{"avg_commits_per_merge", &MergeDisciplineItem::AvgCommitsPerMerge}};
};

// A merge its merger merged alone: what it brought in names no author, or the merger only.
bool IsSelfMerge(const std::string& merger, const history::MergedAuthorSet& brought);

// The analysis of a run (merge_discipline.cpp).
Expected<Result> AnalyzeMergeDiscipline(const RunInputs& in);

// What the registry and every output know of this analysis (outputs.cpp).
const Analysis& MergeDisciplineAnalysis();

}  // namespace kestrova::analyzer
