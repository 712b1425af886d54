#pragma once
// Value formatting for messages and the terminal summary, byte-compatible with the conventional
// printf-style verbs (%q, %v, %.Nf) these texts are specified in.
#include <string>
#include <string_view>

namespace kestrova::platform {

// %q: double-quoted, with \" \\ \n \t \r \a \b \f \v, \xNN for invalid UTF-8 bytes, \u/\U for
// non-printable code points; printable UTF-8 is kept as is.
std::string Quote(std::string_view s);
// %q of a rune: single-quoted by the same rules, with \' escaped instead of \"; a surrogate or a
// value above U+10FFFF is shown as U+FFFD.
std::string QuoteRune(char32_t r);

// %v of a double: the shortest digits that read back to the same value; plain notation when the
// decimal exponent of the first significant digit is in [-4, 5] (0.0001, 123456, 3), otherwise
// exponent notation with a sign and at least two digits (1e+06, 1.234567e+06, 1e-05).
std::string FormatFloatV(double v);

// %.Nf with correct rounding of the exact binary value (an exact half goes to the even digit).
std::string FormatFixed(double v, int decimals);

// ASCII-only helpers shared by the parsers: trim of " \t\n\v\f\r", and lower/upper case of A-Z.
std::string_view TrimSpace(std::string_view s);
std::string ToLowerASCII(std::string_view s);
inline char ToLowerASCII(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ToUpperASCII(std::string_view s);

}  // namespace kestrova::platform
