#pragma once
// The window's commits by kind (feature, fix, other) read from their subjects: the record its report lists.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyzer.h"
#include "analyzer/fields.h"
#include "history/commit.h"
#include "policy/policy.h"

namespace kestrova::analyzer {

struct Analysis;

// The key of its result and of its JSON.
namespace name {
inline constexpr std::string_view VelocityTrend = "velocity_trend";
}  // namespace name

struct VelocityTrendItem {
  int64_t FeatCommits = 0;
  int64_t FixCommits = 0;
  int64_t OtherCommits = 0;
  double FeatRatio = 0;
};

template <>
struct FieldsOf<VelocityTrendItem> {
  static constexpr std::tuple List{
      Field{"feat_commits", &VelocityTrendItem::FeatCommits}, Field{"fix_commits", &VelocityTrendItem::FixCommits},
      Field{"other_commits", &VelocityTrendItem::OtherCommits}, Field{"feat_ratio", &VelocityTrendItem::FeatRatio}};
};

// What a commit's subject says it is, by the velocity rules of the run: a fix when it names one
// of the fix keywords (even beside a feature), else a feature, else other, case aside; nullopt for
// a blank subject, and under SkipMerges for a merge, which count as neither. Keywords match
// anywhere in the subject, or as whole words (runs of ASCII letters and digits) under WholeWords.
// Under ConventionalTypes, when at least ConventionalShare of the counted subjects start with a
// conventional-commit type ("feat:", "fix(scope):", "feat!:"), a typed subject is read by its type
// (feat: a feature, fix: a fix, any other: other) and only the others by keywords.
enum class SubjectKind { Feature, Fix, Other };

class SubjectClassifier {
 public:
  // How the window's commits are read; the window decides whether types are read.
  SubjectClassifier(const policy::Velocity& rules, const std::vector<history::Commit>& window);
  std::optional<SubjectKind> Kind(const history::Commit& c) const;
  // Whether it counts as a refactoring (apart from its kind: a fix or a feature may also be one).
  bool Refactor(const history::Commit& c) const;
  // Whether typed subjects are read by their type.
  bool ByType() const { return byType_; }

 private:
  bool counted(const history::Commit& c) const;
  const policy::Velocity& rules_;
  std::vector<std::string> fix_, feat_, refactor_;  // lowered
  bool byType_ = false;
};

// The analysis of a run (velocity_trend.cpp).
Expected<Result> AnalyzeVelocityTrend(const RunInputs& in);

// What the registry and every output know of this analysis (outputs.cpp).
const Analysis& VelocityTrendAnalysis();

}  // namespace kestrova::analyzer
