/*
 * Pins the exact text that the string, rune and float formatters produce, and what the ASCII
 * trimming and case helpers leave alone. Most tests walk a table of input and expected output with
 * EXPECT, so a failing row reports its input and the rows after it still run. The float tables fix
 * the notation of chosen values, while a seeded random run checks that the shortest form still
 * identifies its double. The tests share no state, so rows and tests can be added in any order.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

namespace kestrova::platform {
namespace {

TEST(Quote, Escapes) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Where an escape is expected the right side is a raw literal, so its backslashes are output
  // characters; where bytes pass through it is an ordinary literal holding those bytes. The NUL
  // row needs an explicit length of 3, since a plain literal would end at its first byte and test
  // the empty string.
  const Case cases[] = {
      {"", R"("")"},
      {"JSON", R"("JSON")"},
      {"tab\there", R"("tab\there")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // printable UTF-8 kept
      {"\xe6\x97\xa5\xf0\x9f\x98\x80", "\"\xe6\x97\xa5\xf0\x9f\x98\x80\""},
      {"<&>'", R"("<&>'")"},
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},          // overlong, byte by byte
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // surrogate
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},   // U+FFFD itself is printable
      {"\xc2\x85", R"("\u0085")"},            // C1 control
      {"\xc2\xa0", R"("\u00a0")"},            // no-break space
      {"\xc2\xad", R"("\u00ad")"},            // soft hyphen
      {"\xe2\x80\x8b", R"("\u200b")"},        // zero width space
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"\xe2\x80\xae", R"("\u202e")"},  // bidi override
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xee\x80\x80", R"("\ue000")"},  // private use
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.in), c.want) << "input " << testing::PrintToString(c.in);
  }
}

TEST(QuoteRune, EscapesLikeQuoteButInSingleQuotes) {
  struct Case {
    char32_t in;
    std::string want;
  };
  // Inputs are code points, not bytes: 0xC3 is a complete character here and comes out as the two
  // bytes c3 83, while the lone byte c3 in the Quote table is malformed and gets escaped.
  const Case cases[] = {
      {'x', "'x'"},
      {'\'', R"('\'')"},
      {'"', R"('"')"},  // only the enclosing quote is escaped
      {'\\', R"('\\')"},
      {'\n', R"('\n')"},
      {'\a', R"('\a')"},
      {0x00, R"('\x00')"},
      {0x7F, R"('\x7f')"},
      {0x85, R"('\u0085')"},
      {0xA0, R"('\u00a0')"},
      {0xAD, R"('\u00ad')"},
      {0xC3, "'\xc3\x83'"},  // printable: its UTF-8 bytes
      {0xE9, "'\xc3\xa9'"},
      {0x65E5, "'\xe6\x97\xa5'"},
      {0x1F600, "'\xf0\x9f\x98\x80'"},
      {0x200B, R"('\u200b')"},
      {0xF0000, R"('\U000f0000')"},
      {0xD800, "'\xef\xbf\xbd'"},  // not a rune: U+FFFD
      {0x110000, "'\xef\xbf\xbd'"},
  };
  for (const auto& c : cases) {
    // The cast prints the code point as a number; C++20 deletes stream output of char32_t to a
    // narrow stream.
    EXPECT_EQ(QuoteRune(c.in), c.want) << "rune " << static_cast<uint32_t>(c.in);
  }
}

TEST(FormatFloatV, ShortestDigitsAndNotation) {
  struct Case {
    double value;
    const char* want;
  };
  // Rows sit on both sides of each switch of notation: 999999 is plain and 1e6 becomes 1e+06,
  // 0.0001 is plain and 0.00001 becomes 1e-05. The exponent has at least two digits.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {3, "3"},
      {0.25, "0.25"},
      {-1.5, "-1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456.0, "123456"},
      {999999.0, "999999"},
      {1e6, "1e+06"},
      {1234567.0, "1.234567e+06"},
      {123456789.0, "1.23456789e+08"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1e-05"},
      {-0.000012, "-1.2e-05"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloatV(c.value), c.want) << "value " << c.value;
  }
}

TEST(FormatFloatV, EveryOutputReadsBackToTheSameDouble) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < 20000; ++i) {
    double v;
    const std::uint64_t bits = rng();
    // Random bit patterns spread over all exponents, which a uniform range of values would not.
    // Patterns for NaN and infinity are skipped, as NaN compares unequal even to itself.
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    const std::string text = FormatFloatV(v);
    // Equality treats 0 and -0 as the same, so the sign of zero is pinned by the table above
    // instead.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

TEST(FormatFixed, RoundsTheExactBinaryValue) {
  struct Case {
    double value;
    int decimals;
    const char* want;
  };
  // The result follows the stored double, not the decimal in the source: 2.675 is held as about
  // 2.67499999999999982 and so gives 2.67. The sign outlives rounding to zero, as -0.4 at 0
  // decimals shows.
  const Case cases[] = {
      {0.5, 0, "0"},
      {1.5, 0, "2"},
      {2.5, 0, "2"},
      {-2.5, 0, "-2"},
      {0.125, 2, "0.12"},  // exact half: to even
      {0.375, 2, "0.38"},  // exact half: to even
      {2.675, 2, "2.67"},  // binary value lies below the half
      {1.005, 2, "1.00"},
      {0.1 + 0.2, 2, "0.30"},
      {66.66666, 1, "66.7"},
      {12, 2, "12.00"},
      {-0.0, 1, "-0.0"},
      {-0.4, 0, "-0"},
      {1e22, 0, "10000000000000000000000"},
      {std::numeric_limits<double>::infinity(), 2, "+Inf"},
      {-std::numeric_limits<double>::infinity(), 2, "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFixed(c.value, c.decimals), c.want) << c.value << " at " << c.decimals;
  }
}

TEST(TrimSpace, OnlyASCIIWhitespace) {
  struct Case {
    std::string in;
    std::string want;
  };
  // NUL is not whitespace, so the last row comes back whole; its length of 3 keeps both NULs in
  // the string.
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\ta\n", "a"},
      {"x", "x"},
      {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},  // no-break space is not trimmed
      {std::string("\0a\0", 3), std::string("\0a\0", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimSpace(c.in), c.want) << testing::PrintToString(c.in);
  }
}

TEST(CaseMapping, OnlyASCIILetters) {
  // The characters @ [ ` { are the direct neighbours of A-Z and a-z, so a range check off by one
  // changes one of them. The bytes of the accented letters must survive both mappings.
  const std::string in = "Hello, World! 09 @[`{ \xc3\x89t\xc3\xa9";
  EXPECT_EQ(ToLowerASCII(in), "hello, world! 09 @[`{ \xc3\x89t\xc3\xa9");
  EXPECT_EQ(ToUpperASCII(in), "HELLO, WORLD! 09 @[`{ \xc3\x89T\xc3\xa9");
  EXPECT_EQ(ToLowerASCII(""), "");
  // The one-byte form the parsers use: the edges of A-Z and a byte of a multi-byte character.
  const std::pair<char, char> bytes[] = {{'A', 'a'}, {'Z', 'z'}, {'@', '@'}, {'[', '['}, {'a', 'a'}, {'\xc9', '\xc9'}};
  for (const auto& [in, want] : bytes) EXPECT_EQ(ToLowerASCII(in), want) << in;
}

}  // namespace
}  // namespace kestrova::platform
