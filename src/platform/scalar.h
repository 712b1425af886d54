#pragma once
// A figure that leaves the program: a 64-bit count, a double ratio or a word. The report's summaries
// and the hub payload's maps both hold these, and both JSON writers keep the three kinds apart.
#include <cstdint>
#include <string>
#include <variant>

namespace kestrova::platform {

using Scalar = std::variant<int64_t, double, std::string>;

}  // namespace kestrova::platform
