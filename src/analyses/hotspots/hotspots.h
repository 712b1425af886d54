#pragma once
// The files changed most often in the window: the record its report lists.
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
inline constexpr std::string_view Hotspots = "hotspots";
}  // namespace name

// A function inside a hotspot file: its name as git's hunk headers give it, its line at HEAD and
// the commits of the window that changed it.
struct HotspotFunction {
  std::string Name;
  int64_t Line = 0;
  int64_t Changes = 0;
};

template <>
struct FieldsOf<HotspotFunction> {
  static constexpr std::tuple List{Field{"name", &HotspotFunction::Name}, Field{"line", &HotspotFunction::Line},
                                   Field{"changes", &HotspotFunction::Changes}};
};

struct HotspotItem {
  std::string Filepath;
  int64_t ChurnCount = 0;
  double ChurnRatio = 0;
  // Only on the top files, when the rules ask for their functions (policy::Hotspots::FunctionFiles).
  std::optional<std::vector<HotspotFunction>> Functions = std::nullopt;
};

template <>
struct FieldsOf<HotspotItem> {
  static constexpr std::tuple List{
      Field{"filepath", &HotspotItem::Filepath}, Field{"churn_count", &HotspotItem::ChurnCount},
      Field{"churn_ratio", &HotspotItem::ChurnRatio}, Field{"functions", &HotspotItem::Functions}};
};

// The functions listed per file.
inline constexpr size_t kFunctionsPerFile = 5;

// The analysis of a run (hotspots.cpp).
Expected<Result> AnalyzeHotspots(const RunInputs& in);

// What the registry and every output know of this analysis (outputs.cpp).
const Analysis& HotspotsAnalysis();

}  // namespace kestrova::analyzer
