#pragma once
// Tracked files that no commit of the window changed, with the date of their last change: the record its report lists.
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
inline constexpr std::string_view DeadCode = "dead_code";
}  // namespace name

// The key of the ages of every tracked file, beside the list, under code age.
inline constexpr std::string_view kCodeAgeKey = "code_age";

struct DeadFileItem {
  std::string Filepath;
  std::string LastModifiedAt;
  // Whole months since that change, when the list is ordered by it or code age dates every file (not
  // in the JSON); else -1.
  int64_t AgeMonths = -1;
};

template <>
struct FieldsOf<DeadFileItem> {
  static constexpr std::tuple List{Field{"filepath", &DeadFileItem::Filepath},
                                   Field{"last_modified_at", &DeadFileItem::LastModifiedAt}};
};

// The analysis of a run (dead_code.cpp).
Expected<Result> AnalyzeDeadCode(const RunInputs& in);

// What the registry and every output know of this analysis (outputs.cpp).
const Analysis& DeadCodeAnalysis();

}  // namespace kestrova::analyzer
