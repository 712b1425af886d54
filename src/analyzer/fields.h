#pragma once
// The fields of each item type, in the order the JSON report writes them, with their JSON names.
// The JSON writer and the page both read items through these lists, so a new field is added once.
#include <functional>
#include <string_view>
#include <tuple>

#include "analyzer/model.h"

namespace kestrova::analyzer {

template <class Item, class Value>
struct Field {
  std::string_view Key;
  Value Item::*Member;
};

template <class Item>
struct FieldsOf;

template <>
struct FieldsOf<HotspotItem> {
  static constexpr std::tuple List{Field{"filepath", &HotspotItem::Filepath},
                                   Field{"churn_count", &HotspotItem::ChurnCount},
                                   Field{"churn_ratio", &HotspotItem::ChurnRatio}};
};

template <>
struct FieldsOf<DeadFileItem> {
  static constexpr std::tuple List{Field{"filepath", &DeadFileItem::Filepath},
                                   Field{"last_modified_at", &DeadFileItem::LastModifiedAt}};
};

template <>
struct FieldsOf<ComplexityChurnItem> {
  static constexpr std::tuple List{
      Field{"filepath", &ComplexityChurnItem::Filepath}, Field{"churn_count", &ComplexityChurnItem::ChurnCount},
      Field{"line_count", &ComplexityChurnItem::LineCount}, Field{"score", &ComplexityChurnItem::Score}};
};

template <>
struct FieldsOf<VelocityTrendItem> {
  static constexpr std::tuple List{
      Field{"feat_commits", &VelocityTrendItem::FeatCommits}, Field{"fix_commits", &VelocityTrendItem::FixCommits},
      Field{"other_commits", &VelocityTrendItem::OtherCommits}, Field{"feat_ratio", &VelocityTrendItem::FeatRatio}};
};

template <>
struct FieldsOf<SiloItem> {
  static constexpr std::tuple List{
      Field{"filepath", &SiloItem::Filepath}, Field{"main_contributor", &SiloItem::MainContributor},
      Field{"main_contributor_commits", &SiloItem::MainContributorCommits},
      Field{"total_commits", &SiloItem::TotalCommits}, Field{"concentration", &SiloItem::Concentration}};
};

template <>
struct FieldsOf<CouplingItem> {
  static constexpr std::tuple List{Field{"file_a", &CouplingItem::FileA}, Field{"file_b", &CouplingItem::FileB},
                                   Field{"shared_commits", &CouplingItem::SharedCommits},
                                   Field{"coupling_ratio", &CouplingItem::CouplingRatio}};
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

template <>
struct FieldsOf<AISignature> {
  static constexpr std::tuple List{Field{"tool", &AISignature::Tool}, Field{"pattern", &AISignature::Pattern},
                                   Field{"count", &AISignature::Count}};
};

template <>
struct FieldsOf<AIGovernanceItem> {
  static constexpr std::tuple List{Field{"total_commits", &AIGovernanceItem::TotalCommits},
                                   Field{"ai_commits", &AIGovernanceItem::AICommits},
                                   Field{"ai_commit_ratio", &AIGovernanceItem::AICommitRatio},
                                   Field{"ai_unreviewed", &AIGovernanceItem::AIUnreviewed},
                                   Field{"ai_unreviewed_ratio", &AIGovernanceItem::AIUnreviewedRatio},
                                   Field{"bot_commits", &AIGovernanceItem::BotCommits},
                                   Field{"ai_signatures", &AIGovernanceItem::AISignatures}};
};

// Calls fn(key, value) for every field of the item, in order. The value is the member itself:
// a string, an int64_t, a double, or (AI signatures) a vector of items with fields of their own.
template <class Item, class Fn>
void ForEachField(const Item& item, Fn&& fn) {
  std::apply([&](const auto&... f) { (std::invoke(fn, f.Key, item.*(f.Member)), ...); }, FieldsOf<Item>::List);
}

}  // namespace kestrova::analyzer
