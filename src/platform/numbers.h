#pragma once
// Integer and boolean parsing whose errors read like Go's strconv package, the wording users and
// scripts expect from this tool: `strconv.ParseInt: parsing "abc": invalid syntax` or
// `strconv.Atoi: parsing "99999999999999999999": value out of range`.
#include <cstdint>
#include <string_view>

#include "platform/error.h"

namespace kestrova::platform::numbers {

// A 64-bit signed integer with an optional sign, in base 2 to 36, or with base 0 in the base its
// prefix names (0x, 0o, 0b, a leading 0 for octal, otherwise decimal); only base 0 allows
// underscores, and only between digits.
Expected<int64_t> ParseInt(std::string_view s, int base);
// ParseInt(s, 10) under the name Atoi.
Expected<int64_t> Atoi(std::string_view s);
// 1, t, T, TRUE, true, True and their false counterparts.
Expected<bool> ParseBool(std::string_view s);

}  // namespace kestrova::platform::numbers
