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
  std::vector<Case> cases{
      {"a\n\nb\n", {"a", "", "b"}}, {"a\r\nb", {"a", "b"}}, {"", {}}, {"a\r", {"a"}}, {"\n", {""}},
      {"x\ry\n", {"x\ry"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.in), c.want) << "input: " << c.in;
}

TEST(SplitLines, KeepsLinesLongerThanSixteenMiB) {
  std::string big(17 * 1024 * 1024, 'x');
  auto lines = SplitLines("a\n" + big + "\nb\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].size(), big.size());
  EXPECT_EQ(lines[2], "b");
}

TEST(SplitNul, DropsEmptyPieces) {
  EXPECT_THAT(SplitNul(std::string("a\0b\0", 4)), ElementsAre("a", "b"));
  EXPECT_THAT(SplitNul(std::string("\0a \0\0", 5)), ElementsAre("a "));
  EXPECT_TRUE(SplitNul("").empty());
}

TEST(UnquotePath, Cases) {
  struct Case {
    std::string in, want;
  };
  std::vector<Case> cases{
      {"plain/path.php", "plain/path.php"},
      {"  spaced name.js \t", "spaced name.js"},
      {"\"caf\\303\\251.php\"", "caf\xc3\xa9.php"},
      {"\"with \\\"quote\\\".py\"", "with \"quote\".py"},
      {"\"back\\\\slash.rb\"", "back\\slash.rb"},
      {"\"tab\\there.go\"", "tab\there.go"},
      {" \"  lead.ts\" ", "  lead.ts"},  // trimmed first, then unquoted; the inner spaces stay
  };
  for (const auto& c : cases) EXPECT_EQ(UnquotePath(c.in), c.want) << c.in;
}

TEST(NameOnlyPaths, SkipsBlankLinesUnquotesAndKeepsRepeats) {
  EXPECT_THAT(NameOnlyPaths({"a.php", "", "  ", " b.js ", "\"caf\\303\\251.py\"", "a.php", "\t"}),
              ElementsAre("a.php", "b.js", "caf\xc3\xa9.py", "a.php"));
  EXPECT_THAT(NameOnlyPaths({}), IsEmpty());
}

TEST(NonBlankLines, TrimsAndSkipsBlank) {
  EXPECT_THAT(NonBlankLines({" Alice ", "", "\t", "Bob\r", "Alice"}), ElementsAre("Alice", "Bob", "Alice"));
}

TEST(ParseAuthorsWithFiles, BlocksPerAuthorLine) {
  const auto blocks = ParseAuthorsWithFiles({
      "orphan.php",  // before any author line: no block
      "::Alice",
      "",
      "a.php",
      "\"sp ace\\t.js\"",
      "::",  // an empty name is a block too; readers decide what it means
      "b.php",
      ":: Bob ",  // trimmed as a line, then taken as it stands
      "::Carol",
      "c.php",
  });
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].Author, "Alice");
  EXPECT_THAT(blocks[0].Paths, ElementsAre("a.php", "sp ace\t.js"));
  EXPECT_EQ(blocks[1].Author, "");
  EXPECT_THAT(blocks[1].Paths, ElementsAre("b.php"));
  EXPECT_EQ(blocks[2].Author, " Bob");
  EXPECT_THAT(blocks[2].Paths, IsEmpty());
  EXPECT_EQ(blocks[3].Author, "Carol");
  EXPECT_THAT(blocks[3].Paths, ElementsAre("c.php"));
}

TEST(ParseCommitGroups, SplitsAtTheMarkerAndDropsEmptyCommits) {
  const auto groups = ParseCommitGroups(
      {"--COMMIT--", "", "a.php", "b.php", "--COMMIT--", "--COMMIT--", "  --COMMIT--  ", "\"q\\\"x.js\"", "--COMMIT--"},
      "--COMMIT--");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_THAT(groups[0], ElementsAre("a.php", "b.php"));
  EXPECT_THAT(groups[1], ElementsAre("q\"x.js"));
  EXPECT_THAT(ParseCommitGroups({"lonely.php"}, "--COMMIT--"), ::testing::SizeIs(1));
}

TEST(ParseHashAuthors, SplitsAtTheFirstSeparator) {
  const auto rows = ParseHashAuthors({" h1::Alice ", "", "no separator", "h2::Bob::Builder", "h3::"});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Hash, "h1");
  EXPECT_EQ(rows[0].Author, "Alice");
  EXPECT_EQ(rows[1].Author, "Bob::Builder");
  EXPECT_EQ(rows[2].Hash, "h3");
  EXPECT_EQ(rows[2].Author, "");
}

TEST(ParseMergeChanges, AMergeChangedWhenNamesFollowItsHeader) {
  // As git prints "%x01%H::%an" with the names of each merge against its first parent.
  const auto merges = ParseMergeChanges({"stray/before.py", "\x01m1::Carol", "", "svc/a.py", "svc/b.py", "\x01m2::Dan",
                                         "", "\x01no separator", "svc/c.py", "\x01m3::Eve"});
  ASSERT_EQ(merges.size(), 3u);
  EXPECT_EQ(merges[0].Merge.Hash, "m1");
  EXPECT_EQ(merges[0].Merge.Author, "Carol");
  EXPECT_TRUE(merges[0].Changed);
  EXPECT_EQ(merges[1].Merge.Hash, "m2");
  // The names after a broken header belong to no merge.
  EXPECT_FALSE(merges[1].Changed);
  EXPECT_EQ(merges[2].Merge.Hash, "m3");
  EXPECT_FALSE(merges[2].Changed);
}

TEST(ParseRecords, RejoinsMultiLineMessagesAndSkipsBrokenRecords) {
  // As git prints "\x1e%H\x1f%an\x1f%B" for four commits, split into lines.
  const auto records = ParseRecords({
      "\x1ehash1\x1f Alice \x1fsubject one",
      "",
      "body line",
      "Co-authored-by: Claude <noreply@anthropic.com>",
      "\x1ehash2\x1f"
      "Bob\x1f",
      "\x1eno unit separator",
      "\x1e \x1f"
      "Nobody\x1f"
      "blank hash",
      "\x1ehash3\x1f"
      "Carol",
  });
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].Hash, "hash1");
  EXPECT_EQ(records[0].Author, "Alice");
  EXPECT_EQ(records[0].Message, "subject one\n\nbody line\nCo-authored-by: Claude <noreply@anthropic.com>");
  EXPECT_EQ(records[1].Hash, "hash2");
  EXPECT_EQ(records[1].Message, "");
  EXPECT_EQ(records[2].Author, "Carol");
  EXPECT_EQ(records[2].Message, "");
  EXPECT_THAT(ParseRecords({}), IsEmpty());
}

TEST(ParseMarkedPaths, Cases) {
  using namespace std::string_literals;
  // As `git check-attr -z linguist-vendored linguist-generated linguist-documentation` prints them.
  auto three = [](const std::string& path, const std::string& v, const std::string& g, const std::string& d) {
    return path + "\0linguist-vendored\0"s + v + "\0"s + path + "\0linguist-generated\0"s + g + "\0"s + path +
           "\0linguist-documentation\0"s + d + "\0"s;
  };
  struct Case {
    std::string name, out;
    std::vector<std::string> want;
  };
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
