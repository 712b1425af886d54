#pragma once
// SHA-256 of a byte string, in lower-case hexadecimal.
#include <string>
#include <string_view>

#include "platform/error.h"

namespace kestrova::platform {

// The digest's first `bytes` bytes (at most 32) as 2 * bytes hexadecimal digits.
Expected<std::string> Sha256Hex(std::string_view data, size_t bytes = 32);

}  // namespace kestrova::platform
