#include "platform/format.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/float_digits.h"
#include "platform/utf8.h"

namespace kestrova::platform {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool InRange(char32_t r, char32_t lo, char32_t hi) {
  return r >= lo && r <= hi;
}

// An approximation of "graphic": without the full Unicode tables, the code points that are
// certainly invisible or unsafe on a terminal are treated as not printable: controls, spaces
// other than U+0020, format characters (bidi controls, zero widths, BOM), line and paragraph
// separators, private use and noncharacters. Everything else, U+FFFD included, is shown as is.
bool IsPrintRune(char32_t r) {
  if (r < 0x20 || InRange(r, 0x7F, 0xA0) || r == 0xAD) return false;
  if (r < 0x0600) return true;
  if (InRange(r, 0x0600, 0x0605) || r == 0x061C || r == 0x06DD || r == 0x070F || InRange(r, 0x0890, 0x0891) ||
      r == 0x08E2 || r == 0x1680 || r == 0x180E) {
    return false;
  }
  if (InRange(r, 0x2000, 0x200F) || InRange(r, 0x2028, 0x202F) || InRange(r, 0x205F, 0x206F) || r == 0x3000) {
    return false;
  }
  if (InRange(r, 0xD800, 0xF8FF)) return false;  // surrogates and private use
  if (InRange(r, 0xFDD0, 0xFDEF) || r == 0xFEFF || InRange(r, 0xFFF0, 0xFFFB)) return false;
  if ((r & 0xFFFE) == 0xFFFE) return false;  // noncharacters at the end of every plane
  if (r == 0x110BD || r == 0x110CD || InRange(r, 0x13430, 0x1343F) || InRange(r, 0x1BCA0, 0x1BCA3) ||
      InRange(r, 0x1D173, 0x1D17A)) {
    return false;
  }
  if (InRange(r, 0xE0000, 0xE00FF) || InRange(r, 0xE01F0, 0x10FFFF)) return false;
  return true;
}

void AppendHex(std::string& out, char32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

std::string EncodeRune(char32_t r) {
  std::string out;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
  return out;
}

// One valid rune inside quotes: the quote character and backslash escaped, printable text (given
// as its UTF-8 bytes) kept, everything else as the shortest escape.
void AppendQuotedRune(std::string& out, char32_t r, std::string_view utf8, char quote) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (IsPrintRune(r)) {
    out += utf8;
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\v':
      out += "\\v";
      break;
    default:
      if (r < 0x20 || r == 0x7F) {
        out += "\\x";
        AppendHex(out, r, 2);
      } else if (r < 0x10000) {
        out += "\\u";
        AppendHex(out, r, 4);
      } else {
        out += "\\U";
        AppendHex(out, r, 8);
      }
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    const DecodedRune d = DecodeRune(s, i);
    if (!d.valid) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
      ++i;
      continue;
    }
    AppendQuotedRune(out, d.rune, s.substr(i, d.width), '"');
    i += d.width;
  }
  out += '"';
  return out;
}

std::string QuoteRune(char32_t r) {
  if (r > 0x10FFFF || InRange(r, 0xD800, 0xDFFF)) r = 0xFFFD;
  std::string out = "'";
  AppendQuotedRune(out, r, EncodeRune(r), '\'');
  out += '\'';
  return out;
}

std::string FormatFloatV(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  const ShortestDecimal d = ShortestDigits(v);
  if (d.digits.empty()) return LayoutFixed(d);
  const int exp = d.point - 1;
  if (exp < -4 || exp >= 6) return LayoutExponent(d, 2);
  return LayoutFixed(d);
}

std::string FormatFixed(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (decimals < 0) decimals = 0;
  // glibc prints the exact binary value, correctly rounded half to even.
  // A fixed buffer covers every double with a sane precision; larger requests go to the heap.
  char small[512];
  const int n = std::snprintf(small, sizeof small, "%.*f", decimals, v);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::vector<char> big(static_cast<std::size_t>(n) + 1);
  std::snprintf(big.data(), big.size(), "%.*f", decimals, v);
  return std::string(big.data(), static_cast<std::size_t>(n));
}

std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return s.substr(s.size());
  const std::size_t end = s.find_last_not_of(kSpace);
  return s.substr(begin, end - begin + 1);
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToLowerASCII(c);
  return out;
}

std::string ToUpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace kestrova::platform
