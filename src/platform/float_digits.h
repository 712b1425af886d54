#pragma once
// Shortest round-trip decimal digits of a double and the two layouts built from them. Both the
// JSON writer and the %v formatter lay the digits out themselves: std::to_chars in fixed format
// prefers the exact value among equally short strings (2^60 -> 1152921504606846976), whereas the
// wanted form pads the shortest digits with zeros (1152921504606847000).
#include <string>

namespace kestrova::platform {

struct ShortestDecimal {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; empty for zero
  int point = 0;       // value = 0.<digits> x 10^point
};

// v must be finite.
ShortestDecimal ShortestDigits(double v);

// Plain notation: 0.25, 3, 1234.5, 1152921504606847000; "0" (or "-0") for zero.
std::string LayoutFixed(const ShortestDecimal& d);

// d.ddde<sign><exponent>, the exponent zero-padded to at least min_exp_digits.
std::string LayoutExponent(const ShortestDecimal& d, int min_exp_digits);

}  // namespace kestrova::platform
