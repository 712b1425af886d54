#pragma once
#include <string_view>

namespace kestrova::cli {

// The program's version: shown by --version, sent to the hub, printed on the HTML page.
inline constexpr std::string_view Version = "0.4.0";

}  // namespace kestrova::cli
