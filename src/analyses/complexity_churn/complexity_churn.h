#pragma once
// Files ranked by line count times changes in the window: the record its report lists.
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
inline constexpr std::string_view ComplexityChurn = "complexity_churn";
}  // namespace name

struct ComplexityChurnItem {
  std::string Filepath;
  int64_t ChurnCount = 0;
  int64_t LineCount = 0;
  int64_t Score = 0;
};

template <>
struct FieldsOf<ComplexityChurnItem> {
  static constexpr std::tuple List{
      Field{"filepath", &ComplexityChurnItem::Filepath}, Field{"churn_count", &ComplexityChurnItem::ChurnCount},
      Field{"line_count", &ComplexityChurnItem::LineCount}, Field{"score", &ComplexityChurnItem::Score}};
};

// The analysis of a run (complexity_churn.cpp).
Expected<Result> AnalyzeComplexityChurn(const RunInputs& in);

// What the registry and every output know of this analysis (outputs.cpp).
const Analysis& ComplexityChurnAnalysis();

}  // namespace kestrova::analyzer
