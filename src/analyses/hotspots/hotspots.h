#pragma once
// The files changed most often in the window: the record its report lists.
#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/fields.h"

namespace kestrova::analyzer {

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

}  // namespace kestrova::analyzer
