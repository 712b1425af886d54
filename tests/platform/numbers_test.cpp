/*
 * Checks the integer and bool parsers against tables of accepted and refused text. At base 0 the
 * text picks its own base by prefix and may hold underscores, while an explicit base takes
 * neither. Failures are compared by their whole message: the parser's name, the input as Quote
 * writes it, and the reason. The expected texts for ParseInt and ParseBool call Quote themselves,
 * so a fault in it would not show here; Atoi's are spelled out.
 */
#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/format.h"

namespace kestrova::platform::numbers {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// The negative range reaches one further than the positive, so 9223372036854775808 is accepted
// with a minus sign and out of range without one.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct IntCase {
  std::string in;
  int base;
  int64_t want;
};

TEST(ParseInt, AcceptsSignsBasePrefixesAndSeparators) {
  // An underscore may directly follow a base prefix, and a leading 0 counts as one: 0_7 is octal 7
  // and 0x_1F is 31. Letters count as digits in either case, so Zz at base 36 is 35 * 36 + 35 =
  // 1295.
  const std::vector<IntCase> cases = {
      {"0", 0, 0},
      {"12", 0, 12},
      {"+5", 0, 5},
      {"-7", 0, -7},
      {"-0", 0, 0},
      {"00", 0, 0},
      {"017", 0, 15},  // leading zero: octal
      {"0o17", 0, 15},
      {"0O17", 0, 15},
      {"0x10", 0, 16},
      {"0X1f", 0, 31},
      {"-0x10", 0, -16},
      {"+0b11", 0, 3},
      {"0b101", 0, 5},
      {"0B11", 0, 3},
      {"1_000", 0, 1000},
      {"-1_000", 0, -1000},
      {"0x_1F", 0, 31},
      {"0b1_0", 0, 2},
      {"0_7", 0, 7},
      {"9223372036854775807", 0, kMax},
      {"-9223372036854775808", 0, kMin},
      {"0x7fffffffffffffff", 0, kMax},
      {"-0x8000000000000000", 0, kMin},
      {"0b" + std::string(63, '1'), 0, kMax},
      {"0777777777777777777777", 0, kMax},
      // an explicit base takes no prefix and keeps leading zeros decimal
      {"007", 10, 7},
      {"-42", 10, -42},
      {"9223372036854775807", 10, kMax},
      {"-9223372036854775808", 10, kMin},
      {"ff", 16, 255},
      {"Zz", 36, 36 * 35 + 35},
      {"-101", 2, -5},
  };
  for (const auto& c : cases) {
    auto got = ParseInt(c.in, c.base);
    // ASSERT ends the whole test at the first refused row, because the next line reads the value.
    ASSERT_TRUE(got.has_value()) << c.in << " base " << c.base << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.in << " base " << c.base;
  }
}

TEST(ParseInt, RejectsWithTheNumberParsersMessage) {
  struct Case {
    std::string in;
    int base;
    std::string what;
  };
  const std::string syntax = "invalid syntax", range = "value out of range";
  // The order of checks shows in the messages: empty text or a bare sign is a syntax error even
  // with an impossible base, and digits are read from the left, so an overflow wins over a bad
  // character after it. 18446744073709551616 is 2 to the 64th, which would wrap to 0 in an
  // unsigned 64-bit sum if the overflow went unnoticed.
  const std::vector<Case> cases = {
      {"", 0, syntax},
      {"abc", 0, syntax},
      {"+", 0, syntax},
      {"-", 0, syntax},
      {"0x", 0, syntax},
      {"0b", 0, syntax},
      {"08", 0, syntax},
      {"0b102", 0, syntax},
      {"0o8", 0, syntax},
      {"0x1g", 0, syntax},
      {"1.5", 0, syntax},
      {" 1", 0, syntax},
      {"1 ", 0, syntax},
      {"1e3", 0, syntax},
      {"--1", 0, syntax},
      {"+-1", 0, syntax},
      {"\xff", 0, syntax},
      // underscores only between digits
      {"_1", 0, syntax},
      {"1_", 0, syntax},
      {"1__0", 0, syntax},
      {"0x_", 0, syntax},
      {"0_x1", 0, syntax},
      {"-_1", 0, syntax},
      // only base 0 reads prefixes and underscores
      {"0x10", 10, syntax},
      {"1_000", 10, syntax},
      {"12", 2, syntax},
      {"9223372036854775808", 0, range},
      {"-9223372036854775809", 0, range},
      {"99999999999999999999", 0, range},
      {"0x8000000000000000", 0, range},
      {"0xffffffffffffffffff", 0, range},
      {"18446744073709551616", 10, range},  // past the unsigned range too
      {"-18446744073709551616", 10, range},
      // the overflow is seen before the bad digit that follows it
      {"99999999999999999999x", 10, range},
      {"9223372036854775808", 10, range},
      {"1", 1, "invalid base 1"},
      {"1", 37, "invalid base 37"},
      // the text is checked before the base
      {"", 1, syntax},
      {"-", 99, syntax},
  };
  for (const auto& c : cases) {
    auto got = ParseInt(c.in, c.base);
    // The value is read for the message only if the check fails, which is just when there is one.
    ASSERT_FALSE(got.has_value()) << c.in << " base " << c.base << " parsed as " << *got;
    EXPECT_EQ(got.error().Message(), "strconv.ParseInt: parsing " + Quote(c.in) + ": " + c.what)
        << c.in << " base " << c.base;
  }
}

TEST(Atoi, IsDecimalParseIntUnderItsOwnName) {
  struct Case {
    std::string in;
    // Holds a value or an error, so one table covers both outcomes.
    Expected<int64_t> want;
  };
  const std::vector<Case> cases = {
      {"42", 42},
      {"-0042", -42},
      {"9223372036854775807", kMax},
      {"x", Fail(Error("strconv.Atoi: parsing \"x\": invalid syntax"))},
      {"", Fail(Error("strconv.Atoi: parsing \"\": invalid syntax"))},
      {"0x10", Fail(Error("strconv.Atoi: parsing \"0x10\": invalid syntax"))},
      {"12\n", Fail(Error("strconv.Atoi: parsing \"12\\n\": invalid syntax"))},
      {"9223372036854775808", Fail(Error("strconv.Atoi: parsing \"9223372036854775808\": value out of range"))},
  };
  for (const auto& c : cases) {
    auto got = Atoi(c.in);
    // Both sides must agree on success before either is opened, since the branches below read the
    // value or the error of both.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.in;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.in;
    } else {
      EXPECT_EQ(got.error().Message(), c.want.error().Message()) << c.in;
    }
  }
}

TEST(ParseBool, AcceptsTheUsualSpellingsOnly) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(ParseBool(t), true) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(ParseBool(f), false) << f;
  // Mixed case such as tRUE is refused, and so is a leading space: the text is matched as it
  // stands, without trimming or folding.
  for (const char* bad : {"", "yes", "tRUE", "2", " true"}) {
    auto got = ParseBool(bad);
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_EQ(got.error().Message(), std::string("strconv.ParseBool: parsing ") + Quote(bad) + ": invalid syntax");
  }
}

}  // namespace
}  // namespace kestrova::platform::numbers
