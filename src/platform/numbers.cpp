/*
 * Converts text to int64 and bool without throwing, reporting failures as error values. ParseInt
 * and Atoi both run through ParseSigned, which strips the sign, has ParseMagnitude build an
 * unsigned value, words the error for a failed outcome and finally applies the signed limits.
 * Working on an unsigned magnitude lets one loop serve both signs, including the lowest int64,
 * whose magnitude has no positive int64 counterpart.
 */
#include "platform/numbers.h"

#include <limits>
#include <string>

#include "platform/format.h"

namespace kestrova::platform::numbers {

namespace {

Error NumError(std::string_view func, std::string_view input, std::string_view what) {
  return Error("strconv." + std::string(func) + ": parsing " + Quote(input) + ": " + std::string(what));
}

// Underscores may only separate digits, a base prefix counting as a digit.
bool UnderscoreOK(std::string_view s) {
  // Holds the kind of the previous character: '^' at the start, '0' for a digit or prefix, '_' for
  // an underscore, '!' for anything else. So "0x_1F" passes, while "_1", "1__0" and "1_" fail.
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    const char p = ToLowerASCII(s[1]);
    if (p == 'b' || p == 'o' || p == 'x') {
      i = 2;
      saw = '0';
      hex = p == 'x';
    }
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    const char l = ToLowerASCII(c);
    if ((c >= '0' && c <= '9') || (hex && l >= 'a' && l <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

enum class Outcome { Ok, Syntax, Range, Base };

// The unsigned magnitude; the caller has removed the sign.
Outcome ParseMagnitude(std::string_view s, int base, uint64_t& out) {
  if (s.empty()) return Outcome::Syntax;
  if (base != 0 && (base < 2 || base > 36)) return Outcome::Base;
  // The underscore check needs the text with its prefix: "0_7" is valid, but the "_7" left after
  // removing the 0 would not be.
  const std::string_view whole = s;
  const bool base0 = base == 0;
  if (base0) {
    base = 10;
    if (s[0] == '0') {
      // A prefix counts only with something after it. A bare "0x" falls to the octal branch, where
      // 'x' is a bad digit; a lone "0" leaves nothing to read and gives 0.
      const char p = s.size() >= 3 ? ToLowerASCII(s[1]) : '\0';
      if (p == 'b' || p == 'o' || p == 'x') {
        base = p == 'b' ? 2 : p == 'o' ? 8 : 16;
        s.remove_prefix(2);
      } else {
        base = 8;
        s.remove_prefix(1);
      }
    }
  }
  const auto ubase = static_cast<unsigned>(base);
  // The smallest n whose product with the base no longer fits in 64 bits. In base 10 it is
  // 1844674407370955162; one less still multiplies to 18446744073709551610, and then adding a
  // digit above 5 wraps, which the n1 < n test catches.
  const uint64_t cutoff = std::numeric_limits<uint64_t>::max() / ubase + 1;
  uint64_t n = 0;
  bool underscores = false;
  for (const char c : s) {
    const char l = ToLowerASCII(c);
    unsigned d;
    if (c == '_' && base0) {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (l >= 'a' && l <= 'z') {
      d = static_cast<unsigned>(l - 'a') + 10;
    } else {
      return Outcome::Syntax;
    }
    if (d >= ubase) return Outcome::Syntax;
    // Overflow is reported as soon as it happens, before any later bad digit.
    if (n >= cutoff) return Outcome::Range;
    n *= ubase;
    const uint64_t n1 = n + d;
    if (n1 < n) return Outcome::Range;
    n = n1;
  }
  if (underscores && !UnderscoreOK(whole)) return Outcome::Syntax;
  // Written on success only; the other outcomes leave the caller's value untouched.
  out = n;
  return Outcome::Ok;
}

Expected<int64_t> ParseSigned(std::string_view func, std::string_view s, int base) {
  if (s.empty()) return Fail(NumError(func, s, "invalid syntax"));
  std::string_view digits = s;
  const bool neg = digits[0] == '-';
  // Only one sign is removed, so "+-5" fails on the '-' and a lone "-" fails as an empty
  // magnitude. Errors quote s, with its sign.
  if (neg || digits[0] == '+') digits.remove_prefix(1);
  uint64_t mag = 0;
  switch (ParseMagnitude(digits, base, mag)) {
    case Outcome::Syntax:
      return Fail(NumError(func, s, "invalid syntax"));
    case Outcome::Range:
      return Fail(NumError(func, s, "value out of range"));
    case Outcome::Base:
      return Fail(NumError(func, s, "invalid base " + std::to_string(base)));
    case Outcome::Ok:
      break;
  }
  constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
  if (mag > (neg ? kMinMagnitude : kMinMagnitude - 1)) return Fail(NumError(func, s, "value out of range"));
  // The lowest value is returned directly because negating 2^63 as an int64 would overflow.
  if (neg) return mag == kMinMagnitude ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(mag);
  return static_cast<int64_t>(mag);
}

}  // namespace

Expected<int64_t> ParseInt(std::string_view s, int base) {
  return ParseSigned("ParseInt", s, base);
}

Expected<int64_t> Atoi(std::string_view s) {
  return ParseSigned("Atoi", s, 10);
}

// Only these exact spellings match: "tRUE", " true" and the empty string are all syntax errors.
Expected<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return Fail(NumError("ParseBool", s, "invalid syntax"));
}

}  // namespace kestrova::platform::numbers
