#include "platform/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/format.h"

namespace kestrova::platform {
namespace {

TEST(Join, PutsTheSeparatorBetweenPartsOnly) {
  struct Case {
    std::vector<std::string> parts;
    std::string sep;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{}, ", ", ""},         {{"a"}, ", ", "a"}, {{"a", "b", "c"}, ", ", "a, b, c"},
      {{"", ""}, "|", "|"},  // empty parts still count
      {{"a", "b"}, "", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(Join(c.parts, c.sep), c.want) << ::testing::PrintToString(c.parts);
}

TEST(RedactURL, HidesThePasswordOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://alice:secret@host", "http://alice:***@host"},
      {"https://alice:s3cr:et@hub.example:8443/api?q=a@b#f", "https://alice:***@hub.example:8443/api?q=a@b#f"},
      {"https://al%40ice:p@ss@host/", "https://al%40ice:***@host/"},     // the host follows the last '@'
      {"https://alice@host/", "https://alice@host/"},                    // a user without a password
      {"https://hub.example/path@x:y", "https://hub.example/path@x:y"},  // '@' and ':' past the host
      {"https://:secret@host", "https://:***@host"},
      {"alice:secret@host", "alice:***@host"},  // no scheme
      {"", ""},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(RedactURL(url), want) << url;
}

// The UTF-8 bytes of a code point.
std::string Utf8(char32_t r) {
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

bool PrintableASCII(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

TEST(VisibleText, ShowsWhatATerminalWouldActOnOrHide) {
  struct Case {
    std::string in, text, lines;  // VisibleText, VisibleLines
  };
  const std::vector<Case> cases = {
      // Ordinary text, whatever its script, comes back as it is.
      {"src/app.py", "src/app.py", "src/app.py"},
      {R"(C:\dir\x1b\u202e.py)", R"(C:\dir\x1b\u202e.py)", R"(C:\dir\x1b\u202e.py)"},
      {"Ren\u00e9e M\u00fcller \u00b7 \u6771\u4eac \u0645\u062d\u0645\u062f",
       "Ren\u00e9e M\u00fcller \u00b7 \u6771\u4eac \u0645\u062d\u0645\u062f",
       "Ren\u00e9e M\u00fcller \u00b7 \u6771\u4eac \u0645\u062d\u0645\u062f"},
      // Emoji sequences and Persian keep their joiners, variation selectors and tags.
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467 \u2764\uFE0F \U0001F3F4\U000E0067\U000E0062\U000E007F "
       "\u0645\u06CC\u200C\u062E\u0648\u0627\u0645",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467 \u2764\uFE0F \U0001F3F4\U000E0067\U000E0062\U000E007F "
       "\u0645\u06CC\u200C\u062E\u0648\u0627\u0645",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467 \u2764\uFE0F \U0001F3F4\U000E0067\U000E0062\U000E007F "
       "\u0645\u06CC\u200C\u062E\u0648\u0627\u0645"},
      // Terminal sequences: colour, title, clearing, the bell.
      {"\x1b[31mred.py", "\\x1b[31mred.py", "\\x1b[31mred.py"},
      {"Evil\x1b]0;pwned\a\x1b[2J", "Evil\\x1b]0;pwned\\x07\\x1b[2J", "Evil\\x1b]0;pwned\\x07\\x1b[2J"},
      {std::string("nul\0\x7f\b", 6), "nul\\x00\\x7f\\x08", "nul\\x00\\x7f\\x08"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd", "a\nb\tc\\rd"},  // a message keeps its lines, not a carriage return
      {"csi \u009b2J nel \u0085", "csi \\u009b2J nel \\u0085", "csi \\u009b2J nel \\u0085"},
      // Bidirectional controls, separators and invisible format characters.
      {"ab\u202Ecod.py", "ab\\u202ecod.py", "ab\\u202ecod.py"},
      {"\u202A\u202B\u202C\u202D \u2066\u2067\u2068\u2069 \u200E\u200F\u061C",
       "\\u202a\\u202b\\u202c\\u202d \\u2066\\u2067\\u2068\\u2069 \\u200e\\u200f\\u061c",
       "\\u202a\\u202b\\u202c\\u202d \\u2066\\u2067\\u2068\\u2069 \\u200e\\u200f\\u061c"},
      {"x\u2028y\u2029z", "x\\u2028y\\u2029z", "x\\u2028y\\u2029z"},
      {"ad\u200Bmin \uFEFF\u2060\u2064\u206A\uFFF9", "ad\\u200bmin \\ufeff\\u2060\\u2064\\u206a\\ufff9",
       "ad\\u200bmin \\ufeff\\u2060\\u2064\\u206a\\ufff9"},
      // Bytes that are not UTF-8: stray, cut short, overlong, a surrogate, past U+10FFFF.
      {"bad \xff\x9b \xc3 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80",
       "bad \\xff\\x9b \\xc3 \\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80",
       "bad \\xff\\x9b \\xc3 \\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VisibleText(c.in), c.text) << c.in;
    EXPECT_EQ(VisibleLines(c.in), c.lines) << c.in;
  }
}

// Every code point: a hidden one is shown in printable ASCII by VisibleText and by Quote (which
// the error messages use), any other comes back as it is.
TEST(VisibleText, EveryCodePointIsShownOrKept) {
  int hidden = 0;
  for (char32_t r = 0; r <= 0x10FFFF; ++r) {
    if (r == 0xD800) r = 0xE000;
    const std::string s = Utf8(r);
    if (IsHiddenRune(r)) {
      ++hidden;
      EXPECT_TRUE(PrintableASCII(VisibleText(s))) << std::hex << static_cast<uint32_t>(r);
      EXPECT_TRUE(PrintableASCII(Quote(s))) << std::hex << static_cast<uint32_t>(r);
    } else {
      EXPECT_EQ(VisibleText(s), s) << std::hex << static_cast<uint32_t>(r);
    }
  }
  EXPECT_EQ(hidden, 0x20 + 0x21 + 1 + 1 + 2 + 7 + 5 + 10 + 1 + 3);
}

TEST(CharacterStarts, CountsEveryByteThatIsNotUTF8AsOneCharacter) {
  const std::vector<std::pair<std::string, std::vector<std::size_t>>> cases = {
      {"ab", {0, 1}},
      {"a\u00e9b", {0, 1, 3}},
      {"\U0001F600x", {0, 4}},
      {"a\x80\x80"
       "b",
       {0, 1, 2, 3}},                             // stray continuation bytes
      {"\xe2\x80z", {0, 1, 2}},                   // a sequence cut short
      {"\xc0\xaf\xed\xa0\x80", {0, 1, 2, 3, 4}},  // overlong, surrogate
      {"", {}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CharacterStarts(in), want) << VisibleText(in);
}

TEST(DisplayText, EscapesWhatATerminalWouldActOnAndCuts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain text, caf\u00e9 \u2713", "plain text, caf\u00e9 \u2713"},
      {"two\nlines\r\tand\x1b[31mred\x7f", "two\\nlines\\r\\tand\\x1b[31mred\\x7f"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"c1 \xc2\x9b csi", "c1 \\u009b csi"},
      {"bad \xff\xc3 utf8 \xed\xa0\x80", "bad \\xff\\xc3 utf8 \\xed\\xa0\\x80"},  // stray, cut short, surrogate
      {"https://hub/r/1\u202Egnp.exe", "https://hub/r/1\\u202egnp.exe"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(DisplayText(in, 512), want) << in;

  EXPECT_EQ(DisplayText("abcdef", 6), "abcdef");
  EXPECT_EQ(DisplayText("abcdefg", 6), "abcdef\u2026");
  // Never half a character or half an escape.
  EXPECT_EQ(DisplayText("ab\u00e9", 3), "ab\u2026");
  EXPECT_EQ(DisplayText("ab\n", 3), "ab\u2026");
  EXPECT_EQ(DisplayText("ab\u202E", 7), "ab\u2026");
  // A huge text costs its cut, not its size.
  EXPECT_EQ(DisplayText(std::string(4 << 20, '\n'), 10), "\\n\\n\\n\\n\\n\u2026");
}

}  // namespace
}  // namespace kestrova::platform
