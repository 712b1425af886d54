/*
 * Checks the JSON writer and parser: exact output for numbers, strings and whole documents, and
 * which inputs are refused and with what error. WriteJSON is the lenient writer, putting null
 * where JSON has no form for a value, and EncodeJSON the strict one, returning an error for such
 * values. NestedDocument feeds the indented, compact and strict tests, so changing it means
 * changing both expected texts. Nested builds the deep inputs for the nesting cap. Parse failures
 * carry a JSONFault beside their message, so a cause can be told without reading text.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace kestrova::platform {
namespace {

struct FloatCase {
  double value;
  const char* want;
};

TEST(FormatJSONFloat, ShortestFormWithExponentOnlyOutsidePlainRange) {
  // Plain notation runs from 1e-6 up to just below 1e21, and exponents are not padded: 1e-7 here,
  // where FormatFloatV would write two exponent digits. The nextafter rows take the closest double
  // below each limit, so a comparison that is off by a single double fails.
  const FloatCase cases[] = {
      {0.25, "0.25"},
      {3, "3"},
      {1234.5, "1234.5"},
      {-1234.5, "-1234.5"},
      {0, "0"},
      {-0.0, "-0"},
      {123456789.0, "123456789"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.000001, "0.000001"},  // the boundary itself stays plain
      {std::nextafter(1e-6, 0.0), "9.999999999999997e-7"},
      {1e-7, "1e-7"},
      {-1.5e-10, "-1.5e-10"},
      {1e-100, "1e-100"},
      {5e-324, "5e-324"},
      {1e20, "100000000000000000000"},
      {std::nextafter(1e21, 0.0), "999999999999999900000"},
      {1e21, "1e+21"},
      {2.5e21, "2.5e+21"},
      {-2.5e21, "-2.5e+21"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      // Shortest digits padded with zeros, not the exact value 1152921504606846976.
      {std::ldexp(1.0, 60), "1152921504606847000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatJSONFloat(c.value), c.want) << "value " << c.value;
  }
}

TEST(FormatJSONFloat, EveryOutputReadsBackToTheSameDouble) {
  std::mt19937_64 rng(20240229);
  for (int i = 0; i < 20000; ++i) {
    double v;
    const std::uint64_t bits = rng();
    // Copying random bits into the double reaches tiny and huge magnitudes alike, so both
    // notations get exercised.
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    const std::string text = FormatJSONFloat(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    // strtod also reads inf, nan and hexadecimal, none of which JSON allows, so reading back
    // correctly is not enough and the characters are checked as well.
    EXPECT_EQ(text.find_first_not_of("-0123456789.e+"), std::string::npos) << text;
  }
}

// JSON has no literal for these values, and null keeps the surrounding document parseable.
TEST(FormatJSONFloat, NonFiniteIsNull) {
  EXPECT_EQ(FormatJSONFloat(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(FormatJSONFloat(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(FormatJSONFloat(-std::numeric_limits<double>::infinity()), "null");
}

struct StringCase {
  std::string in;
  std::string want;  // without the surrounding quotes
};

TEST(WriteJSON, StringEscapes) {
  const StringCase cases[] = {
      {"plain text", "plain text"},
      {"a<b>&c", R"(a\u003cb\u003e\u0026c)"},
      {"say \"hi\" \\ there", R"(say \"hi\" \\ there)"},
      {"\n\r\t\b\f", R"(\n\r\t\b\f)"},
      {std::string("\x00\x01\x1f\x0b", 4), R"(\u0000\u0001\u001f\u000b)"},
      {"\x7f", "\x7f"},  // DEL is not a JSON control character
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       R"(a\u2028b\u2029)"},
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},          // a real U+FFFD passes through
      {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},  // U+10FFFF is the last valid code point
      {"\xff", R"(\ufffd)"},
      {"ok\xc3", R"(ok\ufffd)"},                            // truncated at the end
      {"\xe2\x82x", R"(\ufffd\ufffdx)"},                    // truncated, one per byte
      {"\x80\xbf", R"(\ufffd\ufffd)"},                      // stray continuation bytes
      {"\xc0\xaf", R"(\ufffd\ufffd)"},                      // overlong '/'
      {"\xe0\x80\xaf", R"(\ufffd\ufffd\ufffd)"},            // overlong, three bytes
      {"\xf0\x80\x80\xaf", R"(\ufffd\ufffd\ufffd\ufffd)"},  // overlong, four bytes
      {"\xed\xa0\x80", R"(\ufffd\ufffd\ufffd)"},            // surrogate U+D800
      {"\xf4\x90\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"},  // above U+10FFFF
      {"\xf8\x88\x80\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd\ufffd)"},
  };
  for (const auto& c : cases) {
    // nlohmann stores the bytes of a string unchecked, so malformed UTF-8 does reach the writer.
    // An indent of 4 adds nothing around a lone string.
    EXPECT_EQ(WriteJSON(Json(c.in), 4), "\"" + c.want + "\"") << "input " << testing::PrintToString(c.in);
  }
}

TEST(WriteJSON, KeysAreEscapedLikeValues) {
  Json doc = Json::object();
  doc["<k>\xff"] = "v";
  EXPECT_EQ(WriteJSON(doc, -1), R"({"\u003ck\u003e\ufffd":"v"})");
}

TEST(WriteJSON, ArbitraryBytesGiveValidJSONThatKeepsValidText) {
  // The fixed seed repeats the same engine output on each run, though the distributions may map it
  // differently in another standard library.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> len(0, 12);
  // Biased towards bytes that start or continue multi-byte sequences.
  const unsigned char alphabet[] = {'a',  '<',  '"',  '\\', 0x01, 0x7f, 0x80, 0xa0, 0xbf,
                                    0xc2, 0xc3, 0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xff};
  // The upper bound of this distribution is inclusive, hence the -1; without it the index could
  // run one past the array.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  for (int i = 0; i < 5000; ++i) {
    std::string s;
    for (int n = len(rng); n > 0; --n) s += static_cast<char>(alphabet[pick(rng)]);
    const std::string text = WriteJSON(Json(s), -1);
    Json back;
    ASSERT_NO_THROW(back = Json::parse(text)) << text;
    if (text.find("\\ufffd") == std::string::npos) {
      EXPECT_EQ(back.get<std::string>(), s) << text;
    }
  }
}

// Builds the document behind the exact-text tests: empty and filled containers, nesting in both
// directions, each literal, and the two ends of the 64-bit integers. The largest unsigned value
// would come out as 18446744073709551616 if it passed through a double, so it shows that integers
// are written as integers.
Json NestedDocument() {
  Json doc = Json::object();
  doc["zeta"] = 1;  // insertion order, not alphabetical
  doc["alpha"] = Json::array({1, 2.5, "x"});
  doc["empty_list"] = Json::array();
  doc["empty_object"] = Json::object();
  Json inner = Json::object();
  inner["flag"] = true;
  inner["none"] = nullptr;
  inner["list"] = Json::array({Json::object({{"k", -3}}), Json::array()});
  doc["inner"] = inner;
  doc["big"] = std::numeric_limits<std::uint64_t>::max();
  doc["small"] = std::numeric_limits<std::int64_t>::min();
  doc["off"] = false;
  return doc;
}

TEST(WriteJSON, IndentedDocument) {
  // The whitespace inside this literal is part of the expected value, so reindenting it breaks the
  // test. Empty containers stay on one line, and there is no newline after the last brace.
  const std::string want = R"({
    "zeta": 1,
    "alpha": [
        1,
        2.5,
        "x"
    ],
    "empty_list": [],
    "empty_object": {},
    "inner": {
        "flag": true,
        "none": null,
        "list": [
            {
                "k": -3
            },
            []
        ]
    },
    "big": 18446744073709551615,
    "small": -9223372036854775808,
    "off": false
})";
  EXPECT_EQ(WriteJSON(NestedDocument(), 4), want);
}

TEST(WriteJSON, CompactDocument) {
  // The three adjacent literals join into one line with nothing between them, as a negative indent
  // asks for no whitespace at all.
  const std::string want = R"({"zeta":1,"alpha":[1,2.5,"x"],"empty_list":[],"empty_object":{},)"
                           R"("inner":{"flag":true,"none":null,"list":[{"k":-3},[]]},)"
                           R"("big":18446744073709551615,"small":-9223372036854775808,"off":false})";
  EXPECT_EQ(WriteJSON(NestedDocument(), -1), want);
}

TEST(WriteJSON, ScalarsAtTopLevel) {
  EXPECT_EQ(WriteJSON(Json(), 4), "null");
  EXPECT_EQ(WriteJSON(Json(42), 4), "42");
  EXPECT_EQ(WriteJSON(Json(1e-7), -1), "1e-7");
  EXPECT_EQ(WriteJSON(Json::array(), 4), "[]");
  EXPECT_EQ(WriteJSON(Json::object(), -1), "{}");
}

TEST(WriteJSON, IntegralDoubleStaysDistinctFromInteger) {
  // A float that happens to be whole prints without ".0", like an integer would.
  EXPECT_EQ(WriteJSON(Json::array({3.0, 3}), -1), "[3,3]");
}

TEST(EncodeJSON, RejectsNonFiniteNumbersAnywhere) {
  struct Case {
    double value;
    const char* message;
  };
  const Case cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const auto& c : cases) {
    Json doc = NestedDocument();
    // The bad number goes into the object that holds k, inside a list inside an object, so the
    // check has to descend through both kinds of container. Indexing a mutable Json creates what
    // is missing, so renaming inner or list in NestedDocument would not fail here but would test
    // another shape.
    doc["inner"]["list"][0]["ratio"] = c.value;
    const auto got = EncodeJSON(doc, 4);
    // ASSERT leaves the test here if encoding succeeded, as there would be no error to read on the
    // next line.
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.message);
    // The lenient writer keeps the document valid instead.
    const std::string lenient = WriteJSON(doc, -1);
    EXPECT_NE(lenient.find(R"("ratio":null)"), std::string::npos) << lenient;
    EXPECT_TRUE(Json::accept(lenient)) << lenient;
  }
}

TEST(EncodeJSON, RejectsBinaryValues) {
  Json doc = Json::object();
  // Binary is a value kind of nlohmann's own with no counterpart in JSON. The strict writer names
  // the type in its error, and the lenient one writes null in its place.
  doc["blob"] = Json::binary({1, 2, 3});
  const auto got = EncodeJSON(doc, -1);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "json: unsupported type: binary");
  EXPECT_EQ(WriteJSON(doc, -1), R"({"blob":null})");
}

TEST(EncodeJSON, SameTextAsWriteJSONForFiniteDocuments) {
  const auto got = EncodeJSON(NestedDocument(), 4);
  ASSERT_TRUE(got.has_value());
  // For a document both writers can express, the strict one may add its checks but not change a
  // character.
  EXPECT_EQ(*got, WriteJSON(NestedDocument(), 4));
}

// n levels of `open`, a 1 inside, then the closers; `more` after each closer but the innermost.
std::string Nested(int n, std::string_view open, std::string_view close, std::string_view more = "") {
  std::string s;
  for (int i = 0; i < n; ++i) s += open;
  s += "1";
  s += close;
  // Starts at 1 because the innermost closer is already written. Nested(3, "[", "]", ",1") gives
  // [[[1],1],1]. n must be at least 1, since 0 would still write one closer.
  for (int i = 1; i < n; ++i) {
    s += more;
    s += close;
  }
  return s;
}

TEST(ParseJSON, NestingIsCappedWhileParsing) {
  struct Case {
    std::string name, text;
    bool ok;
  };
  // The pairs at the cap and one past it show that the cap itself is allowed. The last row holds
  // 1000 brackets of each kind within one text, far more than the cap, with an escaped quote
  // between them: a depth count that took that quote for the end of the text would go on to count
  // the braces and refuse valid input.
  const Case cases[] = {
      {"arrays at the cap", Nested(kMaxJSONDepth, "[", "]"), true},
      {"objects at the cap", Nested(kMaxJSONDepth, "{\"a\":", "}"), true},
      {"one array past it", Nested(kMaxJSONDepth + 1, "[", "]"), false},
      {"one object past it", Nested(kMaxJSONDepth + 1, "{\"a\":", "}"), false},
      // Each later member makes nlohmann copy the deep one before it: a stack overflow unless capped.
      {"deep arrays, more elements", Nested(100000, "[", "]", ",1"), false},
      {"deep objects, more members", Nested(100000, "{\"a\":", "}", ",\"b\":2"), false},
      {"deep and malformed", std::string(100000, '['), false},
      // Brackets inside texts, escaped quotes among them, open nothing.
      {"brackets in texts", "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", true},
  };
  for (const Case& c : cases) {
    const auto got = ParseJSON(c.text);
    if (c.ok) {
      // googletest evaluates the streamed operands only when the check fails, so error() is not
      // called on a successful result.
      EXPECT_TRUE(got) << c.name << ": " << got.error().Message();
      continue;
    }
    ASSERT_FALSE(got) << c.name;
    if (c.name == "deep and malformed") continue;  // either reason will do
    EXPECT_EQ(got.error().Message(), "JSON nested deeper than 512 levels") << c.name;
    // As gives a null pointer when the error carries no JSONFault, so this must hold before the
    // next line dereferences it.
    ASSERT_NE(got.error().As<JSONFault>(), nullptr) << c.name;
    EXPECT_EQ(*got.error().As<JSONFault>(), JSONFault::TooDeep) << c.name;
  }
  // The limit can be set per call and is inclusive there too: 20 levels pass at a MaxDepth of 20,
  // and 21 do not.
  EXPECT_TRUE(ParseJSON(Nested(20, "[", "]"), {.MaxDepth = 20}));
  EXPECT_FALSE(ParseJSON(Nested(21, "[", "]"), {.MaxDepth = 20}));
}

TEST(ParseJSON, ErrorsAreValuesThatSayWhy) {
  struct Case {
    std::string text;
    JSONFault fault;
    std::string message;
  };
  // 1e400 is well-formed JSON but exceeds the largest double, about 1.8e308, so it is reported as
  // OutOfRange rather than Syntax.
  const Case cases[] = {
      {"", JSONFault::Syntax, "[json.exception.parse_error.101] parse error at line 1, column 1: "},
      {"{\"a\": [1,", JSONFault::Syntax, "[json.exception.parse_error.101]"},
      {"{} trailing", JSONFault::Syntax, "[json.exception.parse_error.101]"},
      {"{\"a\": 1e400}", JSONFault::OutOfRange, "[json.exception.out_of_range.406] number overflow parsing '1e400'"},
      {"[-1e400]", JSONFault::OutOfRange, "[json.exception.out_of_range.406] number overflow parsing '-1e400'"},
  };
  for (const Case& c : cases) {
    const auto got = ParseJSON(c.text);
    ASSERT_FALSE(got) << c.text;
    // Compares the start of the message, leaving the rest of nlohmann's wording free to differ.
    EXPECT_TRUE(got.error().Message().starts_with(c.message)) << c.text << ": " << got.error().Message();
    ASSERT_NE(got.error().As<JSONFault>(), nullptr) << c.text;
    EXPECT_EQ(*got.error().As<JSONFault>(), c.fault) << c.text;
  }
}

TEST(ParseJSON, NumbersKeepTheirKind) {
  const auto got = ParseJSON(R"([3, 3.0, -3, 18446744073709551615, 1e300])");
  ASSERT_TRUE(got) << got.error().Message();
  const Json& a = *got;
  // nlohmann parses a non-negative integer as unsigned, and is_number_integer holds for signed and
  // unsigned alike. The 3.0 in the next slot must stay a float although its value is whole.
  EXPECT_TRUE(a[0].is_number_integer() && !a[0].is_number_float());
  EXPECT_TRUE(a[1].is_number_float());
  EXPECT_EQ(a[2].get<int64_t>(), -3);
  EXPECT_EQ(a[3].get<uint64_t>(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(a[4].get<double>(), 1e300);
}

TEST(ParseJSON, TopLevelKeysGivenTwiceAreRefusedWhenAsked) {
  // The key a repeats at the top and c repeats one level down. The lenient parse keeps the last a,
  // which is 2. The strict one must name a, although the second c comes earlier in the text, which
  // shows that nested repeats are passed over.
  const std::string twice = R"({"a": 1, "b": {"c": 1, "c": 2}, "a": 2})";
  const auto lenient = ParseJSON(twice);
  ASSERT_TRUE(lenient) << lenient.error().Message();
  EXPECT_EQ((*lenient)["a"], 2);
  const auto strict = ParseJSON(twice, {.UniqueTopLevelKeys = true});
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().Message(), "key \"a\" given twice");
  ASSERT_NE(strict.error().As<JSONFault>(), nullptr);
  EXPECT_EQ(*strict.error().As<JSONFault>(), JSONFault::DuplicateKey);
  // Keys below the top, and keys of objects inside a top-level array, may repeat.
  EXPECT_TRUE(ParseJSON(R"({"b": {"c": 1, "c": 2}})", {.UniqueTopLevelKeys = true}));
  EXPECT_TRUE(ParseJSON(R"([{"c": 1, "c": 2}])", {.UniqueTopLevelKeys = true}));
}

}  // namespace
}  // namespace kestrova::platform
