#pragma once
// Pairs of files that the same commits change: the record its report lists.
#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/fields.h"

namespace kestrova::analyzer {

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

}  // namespace kestrova::analyzer
