#pragma once
// The page's font style sheet, made from the WOFF2 files built into the binary.
#include <string>
#include <string_view>

#include "platform/error.h"

namespace kestrova::report {

// Four @font-face lines (Sans 400, Sans 600, Mono 400, Mono 500), each ending in a line feed,
// with the embedded WOFF2 files inlined as base64.
Expected<std::string> buildFontFaceCSS();

// Standard alphabet, "=" padding, no line breaks.
std::string Base64(std::string_view bytes);

}  // namespace kestrova::report
