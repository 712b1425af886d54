#pragma once
// Placeholder fillers shared by the section builders: %d, %.0f%% of a ratio, %q.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gofmt.h"

namespace kestrova::narrative {

inline std::string Int(int64_t v) {
  return std::to_string(v);
}

// A ratio as a whole percentage with its sign; an exact half goes to the even neighbour.
inline std::string Percent(double ratio) {
  return platform::FormatFixed(ratio * 100, 0) + "%";
}

inline std::string Quoted(std::string_view s) {
  return platform::Quote(s);
}

}  // namespace kestrova::narrative
