#pragma once
#include <string_view>

// The number is written once, in CMakeLists.txt's project().
#ifndef KESTROVA_VERSION
#error "KESTROVA_VERSION is set by the build (CMakeLists.txt) on the cli library"
#endif

namespace kestrova::cli {

// The program's version: shown by --version, sent to the hub, printed on the HTML page.
inline constexpr std::string_view Version = KESTROVA_VERSION;

}  // namespace kestrova::cli
