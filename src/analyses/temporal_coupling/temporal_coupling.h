#pragma once
// Pairs of files that the same commits change: the record its report lists.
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
inline constexpr std::string_view TemporalCoupling = "temporal_coupling";
}  // namespace name

struct CouplingItem {
  std::string FileA;
  std::string FileB;
  int64_t SharedCommits = 0;
  double CouplingRatio = 0;
};

template <>
struct FieldsOf<CouplingItem> {
  static constexpr std::tuple List{Field{"file_a", &CouplingItem::FileA}, Field{"file_b", &CouplingItem::FileB},
                                   Field{"shared_commits", &CouplingItem::SharedCommits},
                                   Field{"coupling_ratio", &CouplingItem::CouplingRatio}};
};

// Whether one of the two paths is the other's own test, by name: the same file name once a test
// mark is taken off it (conversion.rb and conversion_test.rb, req_file.py and test_req_file.py,
// Form.java and FormTest.java, form.ts and form.test.ts or form.spec.ts), the other unmarked.
bool IsOwnTestPair(std::string_view a, std::string_view b);

// The analysis of a run (temporal_coupling.cpp).
Expected<Result> AnalyzeTemporalCoupling(const RunInputs& in);

// What the registry and every output know of this analysis (outputs.cpp).
const Analysis& TemporalCouplingAnalysis();

}  // namespace kestrova::analyzer
