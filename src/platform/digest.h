#pragma once
// SHA-256 of a byte string, in lower-case hexadecimal.
#include <string>
#include <string_view>

#include "platform/error.h"

namespace kestrova::platform {

// The digest's first `bytes` bytes (at most 32) as 2 * bytes hexadecimal digits.
Expected<std::string> Sha256Hex(std::string_view data, size_t bytes = 32);

// Starts the library behind the digests and reads its configuration on the calling thread. The
// executor calls it before its workers start: the state the library makes for a worker that reads
// its configuration would outlive the library's own clean-up at exit.
void InitDigests();

}  // namespace kestrova::platform
