#pragma once
// The window's commits by kind (feature, fix, other) read from their subjects: the record its report lists.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyzer.h"
#include "analyzer/fields.h"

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

// What a commit's subject says it is, by keywords anywhere in it, case aside: a fix when it names
// one (even beside a feature), else a feature, else other; nullopt for a blank subject, which
// counts as neither.
enum class SubjectKind { Feature, Fix, Other };
std::optional<SubjectKind> ClassifySubject(std::string_view subject);

// The analysis of a run (velocity_trend.cpp).
Expected<Result> AnalyzeVelocityTrend(const RunInputs& in);

// What the registry and every output know of this analysis (outputs.cpp).
const Analysis& VelocityTrendAnalysis();

}  // namespace kestrova::analyzer
