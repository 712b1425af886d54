#pragma once
// Tracked files that no commit of the window changed, with the date of their last change: the record its report lists.
#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/fields.h"

namespace kestrova::analyzer {

struct DeadFileItem {
  std::string Filepath;
  std::string LastModifiedAt;
};

template <>
struct FieldsOf<DeadFileItem> {
  static constexpr std::tuple List{Field{"filepath", &DeadFileItem::Filepath},
                                   Field{"last_modified_at", &DeadFileItem::LastModifiedAt}};
};

}  // namespace kestrova::analyzer
