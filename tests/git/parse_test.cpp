/*
 * Checks how raw git output is cut into lines, NUL-ended fields and marked paths. The splitters
 * differ on empty pieces: SplitLines keeps them, while SplitNul and NonBlankLines drop them.
 * ParseMarkedPaths is fed whole attribute listings put together by a helper, so its cases test
 * where a field stands as well as what it says.
 */
#include "git/parse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrova::git {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SplitLines, Cases) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  };
  // A final line feed ends the last line instead of opening an empty one, so "" gives no lines but
  // "\n" gives one empty line. A carriage return is dropped at a line's end, with or without a
  // line feed after it; inside "x\ry" it stays.
  std::vector<Case> cases{
      {"a\n\nb\n", {"a", "", "b"}}, {"a\r\nb", {"a", "b"}}, {"", {}}, {"a\r", {"a"}}, {"\n", {""}},
      {"x\ry\n", {"x\ry"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.in), c.want) << "input: " << c.in;
}

TEST(SplitLines, KeepsLinesLongerThanSixteenMiB) {
  std::string big(17 * 1024 * 1024, 'x');
  auto lines = SplitLines("a\n" + big + "\nb\n");
  // Fatal on a wrong count, since the checks below index into the result.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].size(), big.size());
  EXPECT_EQ(lines[2], "b");
}

TEST(SplitNul, DropsEmptyPieces) {
  // The explicit lengths keep the embedded NULs, where building from a plain C string would stop
  // at the first.
  EXPECT_THAT(SplitNul(std::string("a\0b\0", 4)), ElementsAre("a", "b"));
  EXPECT_THAT(SplitNul(std::string("\0a \0\0", 5)), ElementsAre("a "));
  EXPECT_TRUE(SplitNul("").empty());
}

TEST(NonBlankLines, TrimsAndSkipsBlank) {
  EXPECT_THAT(NonBlankLines({" Alice ", "", "\t", "Bob\r", "Alice"}), ElementsAre("Alice", "Bob", "Alice"));
}

TEST(ParseMarkedPaths, Cases) {
  using namespace std::string_literals;
  // As `git check-attr -z linguist-vendored linguist-generated linguist-documentation` prints them.
  auto three = [](const std::string& path, const std::string& v, const std::string& g, const std::string& d) {
    // One path yields nine NUL-ended fields: path, attribute and value, three times over. The s
    // suffix keeps the NULs inside the literals.
    return path + "\0linguist-vendored\0"s + v + "\0"s + path + "\0linguist-generated\0"s + g + "\0"s + path +
           "\0linguist-documentation\0"s + d + "\0"s;
  };
  struct Case {
    std::string name, out;
    std::vector<std::string> want;
  };
  // A value of "set" or "true" marks a path, but only in the value's place: the file named "set"
  // is not listed, while the one named "true" is, because its second attribute is set.
  const std::vector<Case> cases{
      {"none", "", {}},
      {"set, true, unset and unspecified",
       three("a.js", "set", "unspecified", "unspecified") + three("b.go", "unspecified", "true", "unspecified") +
           three("c.md", "unset", "unspecified", "false") + three("d.md", "unspecified", "unspecified", "set"),
       {"a.js", "b.go", "d.md"}},
      {"a path with two attributes set is listed once", three("gen/x.js", "set", "set", "unspecified"), {"gen/x.js"}},
      // An attribute given as "linguist-documentation=" prints an empty value; the fields after it
      // stay where they are.
      {"an empty value",
       three("a.md", "unspecified", "unspecified", "") + three("vendor/b.js", "set", "unspecified", "unspecified") +
           three("c.py", "", "", "") + three("gen/d.py", "unspecified", "true", "unspecified"),
       {"vendor/b.js", "gen/d.py"}},
      {"paths named like values and attributes",
       three("set", "unspecified", "unspecified", "unspecified") + three("true", "", "set", "") +
           three("linguist-generated", "unspecified", "unspecified", "unspecified"),
       {"true"}},
      {"output cut short inside a path's fields",
       three("a.js", "set", "unspecified", "unspecified") + "b.js\0ling"s,
       {"a.js"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseMarkedPaths(c.out), c.want) << c.name;
}

}  // namespace
}  // namespace kestrova::git
