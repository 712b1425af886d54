/*
 * Checks how text is fitted to a width, first through the helpers that shorten a string, pick the
 * width and decide on colour, then through renderTable on a fixture report, and last through the
 * built binary run on small repositories. Where a test bounds a whole output, it splits the text
 * with Lines and measures each line with Columns, so the bound counts characters and a multi-byte
 * "…" costs one. The helper tests pin exact strings, and the later ones look for a few telling
 * rows and headings. Each test builds its own input, so they can run in any order.
 */
#include "cli/table.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "report/report_fixture.h"
#include "support/repo.h"

namespace kestrova::cli {
namespace {

// A final line break adds no empty element, while blank lines inside or at the start of the text
// are kept as empty strings, so indexes into the result match the layout.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one per
// character: "é" is C3 A9 and counts once, "…" is three bytes and counts once. A character that a
// terminal draws two cells wide would still count as one.
int Columns(const std::string& s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

TEST(Table, ShortenMiddleKeepsBothEnds) {
  EXPECT_EQ(ShortenMiddle("src/app.py", 20), "src/app.py");
  // The ellipsis takes one of the 20 columns and the other 19 are split 9 and 10, the odd one
  // going to the end: "src/pip/_" and "options.py".
  EXPECT_EQ(ShortenMiddle("src/pip/_internal/cli/cmdoptions.py", 20), "src/pip/_\u2026options.py");
  EXPECT_EQ(Columns(ShortenMiddle("src/pip/_internal/cli/cmdoptions.py", 20)), 20);
  EXPECT_EQ(ShortenMiddle("caf\u00e9/caf\u00e9/caf\u00e9.py", 9), "caf\u00e9\u2026\u00e9.py");  // characters, not bytes
  // At width 1 there is room for the ellipsis alone, and at 0 not even for that, so the result is
  // empty rather than wider than asked.
  EXPECT_EQ(ShortenMiddle("abc", 1), "\u2026");
  EXPECT_EQ(ShortenMiddle("abc", 0), "");
}

// Leading folders go whole, as few as the width needs; the file name is cut only when it does
// not fit beside "…/", and then keeps its end. Widths count characters, not bytes.
TEST(Table, ShortenPathDropsLeadingFoldersBeforeCuttingTheName) {
  struct Case {
    std::string path;
    int width;
    std::string want;
  };
  // The widths sit on the edges. "storage/remote/chunked_test.go" is 30 characters, so 30 keeps it
  // whole. With "tsdb/" in front it is 35, one over 34, so the folder goes and "…/" plus 30 makes
  // 32. At 23, keeping "remote/" would need 24, so only the name stays. "x/chunked_test.go" at 15
  // has a name of exactly 15, but "…/" would make it 17, so it becomes "…" and the last 14
  // characters. The accented path is 22 characters but more bytes, so a byte count would shorten
  // it too early.
  const std::vector<Case> cases{
      {"storage/remote/chunked_test.go", 40, "storage/remote/chunked_test.go"},
      {"storage/remote/chunked_test.go", 30, "storage/remote/chunked_test.go"},  // exactly
      {"tsdb/storage/remote/chunked_test.go", 34, "\u2026/storage/remote/chunked_test.go"},
      {"a/very/long/prefix/storage/remote/chunked_test.go", 32, "\u2026/storage/remote/chunked_test.go"},
      {"a/very/long/prefix/storage/remote/chunked_test.go", 23, "\u2026/chunked_test.go"},
      {"storage/remote/a_very_long_generated_name_test.go", 12, "\u2026ame_test.go"},
      {"chunked_test.go", 10, "\u2026d_test.go"},
      // The name would fit alone, but not beside "…/": it is cut, never shown as if at the top.
      {"x/chunked_test.go", 15, "\u2026hunked_test.go"},
      {"donn\u00e9es/caf\u00e9/r\u00e9sum\u00e9.py", 22, "donn\u00e9es/caf\u00e9/r\u00e9sum\u00e9.py"},
      {"donn\u00e9es/caf\u00e9/r\u00e9sum\u00e9.py", 16, "\u2026/caf\u00e9/r\u00e9sum\u00e9.py"},
      {"donn\u00e9es/caf\u00e9/r\u00e9sum\u00e9.py", 15, "\u2026/r\u00e9sum\u00e9.py"},
      {"donn\u00e9es/caf\u00e9/r\u00e9sum\u00e9.py", 8, "\u2026sum\u00e9.py"},
      {"storage/remote/chunked_test.go", 1, "\u2026"},
      {"storage/remote/chunked_test.go", 0, ""},
  };
  for (const Case& c : cases) {
    const std::string got = ShortenPath(c.path, c.width);
    EXPECT_EQ(got, c.want) << c.path << " in " << c.width;
    // Checked apart from the exact text, so that a wrong expected string in the table above cannot
    // let an overlong result pass.
    EXPECT_LE(Columns(got), c.width) << c.path << " in " << c.width;
  }
}

// --width wins; a terminal keeps its own width (40 or more) whatever COLUMNS says; elsewhere
// COLUMNS when it is a positive whole number; else 80.
TEST(Table, TheWidthComesFromTheFlagTheTerminalOrColumns) {
  // A flag of 0 stands for no --width given, and a null columns for a COLUMNS that is not set,
  // which is a different case from the empty string.
  struct Case {
    int64_t flag;
    bool terminal;
    int terminalColumns;
    const char* columns;
    int want;
  };
  // Digits alone are accepted, so "007" is 7, while a sign, a leading space or a trailing letter
  // sends the width back to 80. A number too large for int is held at the largest int instead of
  // wrapping or being refused. A terminal that reports 30 or 0 columns gets 80, not the 200 in
  // COLUMNS, and a flag of 150 beats both a terminal of 132 and a COLUMNS of 200.
  const std::vector<Case> cases{
      {0, false, 0, nullptr, 80},     {0, false, 0, "200", 200},
      {0, false, 0, "007", 7},        {0, false, 0, "0", 80},
      {0, false, 0, "-120", 80},      {0, false, 0, "+120", 80},
      {0, false, 0, " 120", 80},      {0, false, 0, "120x", 80},
      {0, false, 0, "", 80},          {0, false, 0, "123456789012345678901234567890", std::numeric_limits<int>::max()},
      {0, true, 132, "200", 132},     {0, true, 30, "200", 80},
      {0, true, 0, "200", 80},        {150, false, 0, "200", 150},
      {150, true, 132, nullptr, 150},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TableWidth(c.flag, c.terminal, c.terminalColumns, c.columns), c.want)
        << c.flag << " " << c.terminal << " " << c.terminalColumns << " " << (c.columns ? c.columns : "unset");
  }
}

TEST(Table, ColourOnlyOnATerminalWithoutNoColor) {
  EXPECT_TRUE(UseColor(true, nullptr));
  // An empty value counts as not set, so colour stays on; "1" turns it off. Without a terminal
  // there is no colour even when the variable is missing.
  EXPECT_TRUE(UseColor(true, ""));
  EXPECT_FALSE(UseColor(true, "1"));
  EXPECT_FALSE(UseColor(false, nullptr));
}

TEST(Table, EveryLineFitsTheWidthAndRowsAreCapped) {
  const analyzer::Report report = report::testing::fullReport(25);
  for (int width : {80, 60, 120}) {
    // TableStyle is filled by position: the width, whether to colour, and the most rows a list may
    // show.
    const std::string text = renderTable("/home/lead/src/shop", 6, report, TableStyle{width, false, 10});
    for (const std::string& l : Lines(text)) EXPECT_LE(Columns(l), width) << width << ": " << l;
    EXPECT_EQ(text.find('\033'), std::string::npos);
    // The report's total of 120 is stated beside the 10 rows shown, so a capped list still tells
    // how much it leaves out. The row numbers are then checked on both sides of the cap: 10 is
    // there and 11 is not.
    EXPECT_NE(text.find("\nhotspots \u00b7 warning \u00b7 10 of 120\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  10  "), std::string::npos);
    EXPECT_EQ(text.find("\n  11  "), std::string::npos);
  }
  const std::string text = renderTable("shop", 6, report, TableStyle{80, false, 10});
  EXPECT_TRUE(
      text.starts_with("Kestrova \u00b7 shop \u00b7 last 6 months\nFiles: .php .js .ts .py .go .rb in lists; every "
                       "extension in file counts\n\nhotspots \u00b7 warning \u00b7 10 of 120\n"
                       "   #  file  "))
      << text;
  // The record analyses as pairs; the tools under the AI figures.
  EXPECT_NE(text.find("\nmerge_discipline \u00b7 "), std::string::npos);
  EXPECT_NE(text.find("  merged by their author  40 (62.5%)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    Claude  "), std::string::npos) << text;

  // A row limit of 0 means no limit, so the last of the fixture's 25 rows appears.
  const std::string all = renderTable("shop", 6, report, TableStyle{80, false, 0});
  EXPECT_NE(all.find("\n  25  "), std::string::npos);

  const std::string colored = renderTable("shop", 6, report, TableStyle{80, true, 3});
  // Bold and yellow each close with a reset before the separator, so neither style runs on into
  // the text that follows.
  EXPECT_NE(colored.find("\033[1mhotspots\033[0m \u00b7 \033[33mwarning\033[0m"), std::string::npos) << colored;
}

// Knowledge that has left ends the table, its names shown as the terminal shows them, every line
// within the width.
TEST(Table, FormerContributorsEndTheTable) {
  analyzer::Report report = report::testing::fullReport(3);
  // With no former contributors in the report the section is left out, heading included.
  EXPECT_EQ(renderTable("shop", 6, report, TableStyle{80, false, 10}).find("former_contributors"), std::string::npos);
  // The name carries a clear-screen sequence and is longer than either width, so it has to be both
  // escaped and shortened for the line to fit.
  report::testing::addFormerContributors(report, "Ann\x1b[2J " + std::string(90, 'n'));
  for (int width : {60, 100}) {
    const std::string text = renderTable("shop", 6, report, TableStyle{width, false, 10});
    for (const std::string& l : Lines(text)) EXPECT_LE(Columns(l), width) << width << ": " << l;
    const size_t at = text.find("\nformer_contributors \u00b7 5 left, 4 of 40 files\n");
    // The later searches start at this position, so a missing heading must stop the test here.
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find("\x1b"), std::string::npos);
    EXPECT_NE(text.find("Ann\\x1b[2J", at), std::string::npos) << text;
    EXPECT_NE(text.find("  Bob                 120         6    900     22.5%\n", at), std::string::npos) << text;
  }
}

TEST(Table, FromTheCommandLine) {
  testing::TestRepo repo;
  // Twelve commits each add a file of their own, giving twelve hotspots, two more than the ten
  // rows shown when no limit is given.
  for (int i = 0; i < 12; ++i)
    repo.CommitFiles({{"f" + std::to_string(i) + ".py", "x"}}, "feat: " + std::to_string(i), {}, 20 - i);
  const auto r = testing::RunBinary({"analyze", repo.Path(), "--output=table"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find('\033'), std::string::npos);  // not a terminal: no colour
  EXPECT_NE(r.out.find("\nhotspots \u00b7 info \u00b7 10 of 12\n"), std::string::npos) << r.out;
  const auto three = testing::RunBinary({"analyze", repo.Path(), "--output=table", "--max-results=3"});
  EXPECT_NE(three.out.find("\nhotspots \u00b7 info \u00b7 3 of 12\n"), std::string::npos) << three.out;
}

// Piped, a deep path loses leading folders to fit 80 columns, or as many as COLUMNS or --width
// give; a width of 0 is refused before anything runs.
TEST(Table, PipedOutputFitsColumnsOrTheWidthFlag) {
  testing::TestRepo repo;
  // The path is 74 characters. At 80 columns the cell keeps 56 of them, "…/" included, because
  // "tsdb/" would make it 61 and no longer fits; at 60 it keeps 32, because "segments/" would make
  // it 41.
  const std::string path = "cmd/prometheus/tsdb/internal/agent/segments/storage/remote/chunked_test.go";
  repo.CommitFiles({{path, "package remote\n"}}, "feat: chunked reads", {}, 10);
  struct Case {
    std::vector<std::string> flags;
    std::string columns;
    int width;
    std::string cell;  // the hotspot's
  };
  const std::vector<Case> cases{
      {{}, "", 80, "\u2026/internal/agent/segments/storage/remote/chunked_test.go"},
      {{}, "60", 60, "\u2026/storage/remote/chunked_test.go"},
      {{}, "200", 200, path},
      {{"--width", "200"}, "60", 200, path},
      {{"--width=60"}, "200", 60, "\u2026/storage/remote/chunked_test.go"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"analyze", repo.Path(), "-q", "--output", "table"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // COLUMNS is passed in each case, and an empty value has to give the same 80 columns as none
    // at all.
    const auto r = testing::RunBinary(args, {{"COLUMNS", c.columns}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The search for row 1 starts at the hotspots heading, so a first row in an earlier list
    // cannot match. If the heading is missing, the inner search returns npos, the outer one then
    // finds nothing, and the assertion below catches both.
    const size_t row = r.out.find("\n  1  ", r.out.find("\nhotspots "));
    ASSERT_NE(row, std::string::npos) << r.out;
    // "\n  1  " is 6 bytes, so the cell starts at row + 6. Including the two spaces after it
    // proves that the path ends there and was not merely cut by substr; lengths here are bytes on
    // both sides.
    EXPECT_EQ(r.out.substr(row + 6, c.cell.size() + 2), c.cell + "  ") << r.out;
    for (const std::string& l : Lines(r.out)) EXPECT_LE(Columns(l), c.width) << c.columns << ": " << l;
  }
  const auto zero = testing::RunBinary({"analyze", repo.Path(), "-q", "--output", "table", "--width", "0"});
  EXPECT_EQ(zero.exit_code, 1);
  EXPECT_EQ(zero.out, "");
  EXPECT_NE(zero.err.find("invalid argument \"0\" for \"--width\" flag: expected a number of columns, 1 or more"),
            std::string::npos)
      << zero.err;
  for (const std::string shell : {"bash", "zsh", "fish"}) {
    EXPECT_NE(testing::RunBinary({"completion", shell}).out.find("width"), std::string::npos) << shell;
  }
}

// review's table is as wide as its rows unless --width, or COLUMNS off a terminal, bounds it; then
// its paths lose leading folders as the terminal view's do.
TEST(Table, ReviewsTableIsBoundedOnlyWhenAWidthIsGiven) {
  testing::TestRepo repo;
  repo.CommitFiles({{"main.go", "package main\n"}}, "feat: start", {}, 20);
  repo.Git({"checkout", "-q", "-b", "change"});
  const std::string path = "cmd/prometheus/tsdb/internal/agent/segments/storage/remote/chunked_test.go";
  // The branch differs from main by this one file, which is why the table must be a heading and a
  // single row.
  repo.CommitFiles({{path, "package remote\n"}}, "feat: chunked reads", {}, 2);
  struct Case {
    std::vector<std::string> flags;
    std::string columns;
    int width;  // 0: unbounded
    std::string cell;
  };
  // In the last case --width 200 overrides a COLUMNS of 70 and the path stays whole; its 0 only
  // means that no line width is checked.
  const std::vector<Case> cases{
      {{}, "", 0, path},
      {{}, "90", 90, "\u2026/storage/remote/chunked_test.go"},
      {{}, "70", 70, "\u2026chunked_test.go"},  // 16 columns: "…/chunked_test.go" is one too many
      {{"--width", "200"}, "70", 0, path},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"review", repo.Path(), "--base", "main", "--no-cache", "--output", "table"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const auto r = testing::RunBinary(args, {{"COLUMNS", c.columns}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const size_t head = r.out.find("\nFILE ");
    ASSERT_NE(head, std::string::npos) << r.out;
    // Takes the text from "FILE" up to the next blank line. Starting at head + 1 skips the leading
    // line break, and the length reaches just past the table's last one. With no blank line, the
    // count is larger than what is left and substr stops at the end of the output.
    const std::vector<std::string> table = Lines(r.out.substr(head + 1, r.out.find("\n\n", head) - head));
    ASSERT_EQ(table.size(), 2u) << r.out;
    EXPECT_EQ(table[1].substr(0, c.cell.size() + 2), c.cell + "  ") << r.out;
    // An unbounded case gets the largest int as its limit, so one loop serves both kinds.
    const int most = c.width > 0 ? c.width : std::numeric_limits<int>::max();
    for (const std::string& l : table) EXPECT_LE(Columns(l), most) << l;
  }
}

}  // namespace
}  // namespace kestrova::cli
