#pragma once
// Text helpers shared across the program.
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::platform {

// The parts with sep between each two: Join({"a", "b"}, ", ") is "a, b".
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

}  // namespace kestrova::platform
