#pragma once
// The files changed most often in the window: the record its report lists.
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
inline constexpr std::string_view Hotspots = "hotspots";
}  // namespace name

struct HotspotItem {
  std::string Filepath;
  int64_t ChurnCount = 0;
  double ChurnRatio = 0;
};

template <>
struct FieldsOf<HotspotItem> {
  static constexpr std::tuple List{Field{"filepath", &HotspotItem::Filepath},
                                   Field{"churn_count", &HotspotItem::ChurnCount},
                                   Field{"churn_ratio", &HotspotItem::ChurnRatio}};
};

// The analysis of a run (hotspots.cpp).
Expected<Result> AnalyzeHotspots(const RunInputs& in);

// What the registry and every output know of this analysis (outputs.cpp).
const Analysis& HotspotsAnalysis();

}  // namespace kestrova::analyzer
