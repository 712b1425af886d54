/*
 * Splits a finite double into its shortest round-trip digits and the position of the decimal
 * point, then lays them out plainly or with an exponent. ShortestDigits reads them back from the
 * text std::to_chars writes, and both layouts work from that result alone. Zero travels as an
 * empty digit string, which each layout turns into "0".
 */
#include "platform/float_digits.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace kestrova::platform {

ShortestDecimal ShortestDigits(double v) {
  ShortestDecimal d;
  // signbit also sees the sign of -0.0, which a comparison with zero would miss.
  d.negative = std::signbit(v);
  const double a = std::fabs(v);
  if (a == 0) return d;
  char buf[64];
  // Shortest scientific form, e.g. "1.2345e+06" or "5e-324".
  const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') d.digits += c;
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  int exp = 0;
  std::string_view exp_text = text.substr(e + 1);
  const bool exp_negative = exp_text.front() == '-';
  if (exp_text.front() == '+' || exp_text.front() == '-') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  // Scientific form has one digit before the point and 0.<digits> has none, hence the 1: 1234.5 is
  // "1.2345e+03", giving digits 12345 and point 4.
  d.point = (exp_negative ? -exp : exp) + 1;
  return d;
}

std::string LayoutFixed(const ShortestDecimal& d) {
  std::string out = d.negative ? "-" : "";
  if (d.digits.empty()) return out + "0";
  const int n = static_cast<int>(d.digits.size());
  if (d.point <= 0) {
    out += "0.";
    // 0.0025 has digits 25 and point -2, so two zeros go in between.
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  } else if (d.point >= n) {
    out += d.digits;
    // Digits 12 with point 4 become 1200.
    out.append(static_cast<std::size_t>(d.point - n), '0');
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(d.point));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(d.point));
  }
  return out;
}

std::string LayoutExponent(const ShortestDecimal& d, int min_exp_digits) {
  std::string out = d.negative ? "-" : "";
  const std::string digits = d.digits.empty() ? "0" : d.digits;
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  // Takes back the 1 added in ShortestDigits; zero has no digits and gets exponent 0.
  const int exp = d.digits.empty() ? 0 : d.point - 1;
  out += 'e';
  out += exp < 0 ? '-' : '+';
  std::string mag = std::to_string(std::abs(exp));
  if (static_cast<int>(mag.size()) < min_exp_digits) {
    mag.insert(0, static_cast<std::size_t>(min_exp_digits) - mag.size(), '0');
  }
  return out + mag;
}

}  // namespace kestrova::platform
