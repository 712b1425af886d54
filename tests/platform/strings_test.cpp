#include "platform/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

TEST(DisplayText, EscapesWhatATerminalWouldActOnAndCuts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain text, caf\u00e9 \u2713", "plain text, caf\u00e9 \u2713"},
      {"two\nlines\r\tand\x1b[31mred\x7f", "two\\nlines\\r\\tand\\x1b[31mred\\x7f"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"c1 \xc2\x9b csi", "c1 \\u009b csi"},
      {"bad \xff\xc3 utf8 \xed\xa0\x80", "bad \\xff\\xc3 utf8 \\xed\\xa0\\x80"},  // stray, cut short, surrogate
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(DisplayText(in, 512), want) << in;

  EXPECT_EQ(DisplayText("abcdef", 6), "abcdef");
  EXPECT_EQ(DisplayText("abcdefg", 6), "abcdef\u2026");
  // Never half a character or half an escape.
  EXPECT_EQ(DisplayText("ab\u00e9", 3), "ab\u2026");
  EXPECT_EQ(DisplayText("ab\n", 3), "ab\u2026");
  // A huge text costs its cut, not its size.
  EXPECT_EQ(DisplayText(std::string(4 << 20, '\n'), 10), "\\n\\n\\n\\n\\n\u2026");
}

}  // namespace
}  // namespace kestrova::platform
