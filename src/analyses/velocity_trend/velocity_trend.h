#pragma once
// The window's commits by kind (feature, fix, other) read from their subjects: the record its report lists.
#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/fields.h"

namespace kestrova::analyzer {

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

}  // namespace kestrova::analyzer
