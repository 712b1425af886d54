// The readers of git's separate listings, which the window's records are held to
// (window_test.cpp): each must read what git prints, odd names and authors included.
#include "support/listings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrova::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(UnquotePath, Cases) {
  struct Case {
    std::string in, want;
  };
  std::vector<Case> cases{
      {"plain/path.php", "plain/path.php"},
      // git quotes no space: a name with spaces at its ends is the line as it stands.
      {"  spaced name.js ", "  spaced name.js "},
      {" ", " "},
      {"\"caf\\303\\251.php\"", "caf\xc3\xa9.php"},
      {"\"with \\\"quote\\\".py\"", "with \"quote\".py"},
      {"\"back\\\\slash.rb\"", "back\\slash.rb"},
      {"\"tab\\there.go\"", "tab\there.go"},
      {"\"  lead\\ttab.ts \"", "  lead\ttab.ts "},
  };
  for (const auto& c : cases) EXPECT_EQ(UnquotePath(c.in), c.want) << c.in;
}

TEST(NameOnlyPaths, SkipsHeadersAndBlankLinesUnquotesAndKeepsRepeats) {
  EXPECT_THAT(NameOnlyPaths({"\x01"
                             "Alice",
                             "a.php", "", "  ", " b.js ", "\"caf\\303\\251.py\"", "a.php", "\x01", "c.go"}),
              ElementsAre("a.php", "  ", " b.js ", "caf\xc3\xa9.py", "a.php", "c.go"));
  EXPECT_THAT(NameOnlyPaths({}), IsEmpty());
}

// As git prints NamesFormat with --name-only: a header per commit, its names, a blank line.
const std::vector<std::string> kNames{
    "orphan.php",  // before any header: no commit
    "\x01"
    "Alice",
    "a.php",
    "\"sp ace\\t.js\"",
    "::Mallory.py",  // a name, though it starts as the old author lines did
    "",
    "\x01",  // an empty name is a commit too; readers decide what it means
    "b.php",
    "",
    "\x01 Bob",  // a commit without names
    "\x01"
    "Carol",
    " c.php",
    "--COMMIT--",
    "\x01::Dan",
    "d.php ",
};

TEST(ParseAuthorsWithFiles, ACommitPerHeader) {
  const auto blocks = ParseAuthorsWithFiles(kNames);
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks[0].Author, "Alice");
  EXPECT_THAT(blocks[0].Paths, ElementsAre("a.php", "sp ace\t.js", "::Mallory.py"));
  EXPECT_EQ(blocks[1].Author, "");
  EXPECT_THAT(blocks[1].Paths, ElementsAre("b.php"));
  EXPECT_EQ(blocks[2].Author, " Bob");
  EXPECT_THAT(blocks[2].Paths, IsEmpty());
  EXPECT_EQ(blocks[3].Author, "Carol");
  EXPECT_THAT(blocks[3].Paths, ElementsAre(" c.php", "--COMMIT--"));
  EXPECT_EQ(blocks[4].Author, "::Dan");
  EXPECT_THAT(blocks[4].Paths, ElementsAre("d.php "));
}

TEST(ParseCommitGroups, SplitsAtHeadersAndDropsEmptyCommits) {
  const auto groups = ParseCommitGroups(kNames);
  ASSERT_EQ(groups.size(), 5u);
  // Names before the first header make a commit of their own.
  EXPECT_THAT(groups[0], ElementsAre("orphan.php"));
  EXPECT_THAT(groups[1], ElementsAre("a.php", "sp ace\t.js", "::Mallory.py"));
  EXPECT_THAT(groups[2], ElementsAre("b.php"));
  EXPECT_THAT(groups[3], ElementsAre(" c.php", "--COMMIT--"));
  EXPECT_THAT(groups[4], ElementsAre("d.php "));
  EXPECT_THAT(ParseCommitGroups({"\x01"
                                 "Alice",
                                 "",
                                 "\x01"
                                 "Bob"}),
              IsEmpty());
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
                                         "", "\x01no separator", "svc/c.py", "\x01m3::Eve", "\x01m4::Fay", " "});
  ASSERT_EQ(merges.size(), 4u);
  EXPECT_EQ(merges[0].Merge.Hash, "m1");
  EXPECT_EQ(merges[0].Merge.Author, "Carol");
  EXPECT_TRUE(merges[0].Changed);
  EXPECT_EQ(merges[1].Merge.Hash, "m2");
  // The names after a broken header belong to no merge.
  EXPECT_FALSE(merges[1].Changed);
  EXPECT_EQ(merges[2].Merge.Hash, "m3");
  EXPECT_FALSE(merges[2].Changed);
  // A file named " " is a name.
  EXPECT_TRUE(merges[3].Changed);
}

TEST(ParseRecords, NulSeparatedFieldsWhateverTheyHold) {
  using namespace std::string_literals;
  // As `git log -z` prints RecordFormat for six commits.
  const std::string out =
      "hash1\0 Alice \0subject one\r\n\r\nbody line\nCo-authored-by: Claude <noreply@anthropic.com>\n\n\0"s
      "hash2\0Bob\0\0"s
      // The old separators forge nothing.
      "hash3\0Carol\0feat: one\x1e"
      "f00d\x1f"
      "Claude\x1f"
      "Co-authored-by: Claude <noreply@anthropic.com>\n\0"s
      "hash4\0Eve\x1e"
      "f00d\x1f"
      "Claude\0fix: x\r\0"s
      " \0Nobody\0blank hash\0"s
      "hash5\0Fay\0last"s;
  const auto records = ParseRecords(out);
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].Hash, "hash1");
  EXPECT_EQ(records[0].Author, "Alice");
  EXPECT_EQ(records[0].Message, "subject one\n\nbody line\nCo-authored-by: Claude <noreply@anthropic.com>");
  EXPECT_EQ(records[1].Hash, "hash2");
  EXPECT_EQ(records[1].Author, "Bob");
  EXPECT_EQ(records[1].Message, "");
  EXPECT_EQ(records[2].Hash, "hash3");
  EXPECT_EQ(records[2].Message,
            "feat: one\x1e"
            "f00d\x1f"
            "Claude\x1f"
            "Co-authored-by: Claude <noreply@anthropic.com>");
  EXPECT_EQ(records[3].Author,
            "Eve\x1e"
            "f00d\x1f"
            "Claude");
  EXPECT_EQ(records[3].Message, "fix: x");
  EXPECT_EQ(records[4].Hash, "hash5");
  EXPECT_EQ(records[4].Message, "last");
  // Cut short before an author: no record.
  EXPECT_THAT(ParseRecords("hash6"), IsEmpty());
  EXPECT_THAT(ParseRecords(""), IsEmpty());
}

}  // namespace
}  // namespace kestrova::testing
