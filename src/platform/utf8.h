#pragma once
// One step of UTF-8 decoding with the conventional strictness: overlong forms, surrogates and
// code points above U+10FFFF are invalid, and an invalid sequence is consumed one byte at a time,
// so each of its bytes gets its own replacement.
#include <cstddef>
#include <string_view>

namespace kestrova::platform {

struct DecodedRune {
  char32_t rune;  // meaningful only when valid
  std::size_t width;
  bool valid;
};

inline DecodedRune DecodeRune(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1, true};
  const DecodedRune invalid{0, 1, false};
  std::size_t width;
  unsigned char lo = 0x80, hi = 0xBF;  // accepted range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return invalid;
  }
  if (s.size() - i < width) return invalid;
  const unsigned char b1 = byte(i + 1);
  if (b1 < lo || b1 > hi) return invalid;
  char32_t r = b0 & (0xFF >> (width + 1));
  r = (r << 6) | (b1 & 0x3F);
  for (std::size_t k = 2; k < width; ++k) {
    const unsigned char b = byte(i + k);
    if (b < 0x80 || b > 0xBF) return invalid;
    r = (r << 6) | (b & 0x3F);
  }
  return {r, width, true};
}

}  // namespace kestrova::platform
