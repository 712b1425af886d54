/*
 * Checks the monthly trends block from the inside out: the choice between UTF-8 and ASCII, the
 * scaling of one sparkline, the whole block as text, and then the --with-trends flag through the
 * binary. ThreeMonths supplies a small set of figures whose rendering can be followed by hand, and
 * a generated set of 120 months tests what happens when the window is wider than the table. The
 * flag tests share one repository, made once for the suite, and compare runs with and without the
 * flag to show that the block is added at the end and the rest stays the same.
 */
#include "cli/trends_view.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/repo.h"

namespace kestrova::cli {
namespace {

using testing::RunBinary;
using testing::RunResult;
using testing::TestRepo;

// Counts characters rather than bytes by skipping UTF-8 continuation bytes, so a block such as
// "█", three bytes long, counts as one column.
int Columns(const std::string& s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// The block opens with a line break, so element 0 is an empty string and the heading is element 1.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(TrendsView, TheLocaleDecidesUTF8) {
  struct Case {
    const char *all, *ctype, *lang;
    bool want;
  };
  // The first of LC_ALL, LC_CTYPE and LANG that is set and not empty decides alone, so "C" in
  // LC_ALL gives ASCII although both others name UTF-8. The encoding is recognised as "UTF-8" or
  // "utf8", also with a modifier such as "@euro" behind it.
  const std::vector<Case> cases{
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "de_DE.utf8@euro", true},
      {nullptr, "C.UTF-8", "C", true},
      {"C", "C.UTF-8", "en_US.UTF-8", false},  // LC_ALL wins
      {"", "", "en_US.UTF-8", true},           // empty is unset
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, nullptr, false},  // the C locale
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UTF8Locale(c.all, c.ctype, c.lang), c.want)
        << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " " << (c.lang ? c.lang : "-");
  }
}

TEST(TrendsView, SparklinesRiseWithTheValues) {
  struct Case {
    std::vector<int64_t> values;
    std::string utf8, ascii;
  };
  // There are eight steps, U+2581 to U+2588 or "_.-~=+*#", and the largest value takes the top
  // one. The expected steps agree with value * 7 / largest, rounded up: with a largest of 6, a
  // value of 1 gives 1.17 and so step 2, and 3 gives 3.5 and so step 4. With 1 beside 100 the
  // result is step 1, not 0, which keeps the lowest step for zero alone. All zeros stay on that
  // step, and no values give an empty string.
  const std::vector<Case> cases{
      {{}, "", ""},
      {{0, 0, 0}, "\u2581\u2581\u2581", "___"},
      {{0, 1}, "\u2581\u2588", "_#"},
      {{0, 1, 2, 3, 4, 5, 6}, "\u2581\u2583\u2584\u2585\u2586\u2587\u2588", "_-~=+*#"},
      // Any count above zero stands above the lowest step.
      {{1, 100, 0}, "\u2582\u2588\u2581", ".#_"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sparkline(c.values, true), c.utf8) << c.ascii;
    EXPECT_EQ(Sparkline(c.values, false), c.ascii) << c.ascii;
  }
}

analyzer::Trends ThreeMonths() {
  analyzer::Trends t;
  // Filled by position: the month, whether it is partial, then the counts, starting with commits,
  // features and fixes and ending with authors. The middle month has no commits but still takes a
  // character in each sparkline, so the time axis has no gaps.
  t.Months = {
      {"2026-01", true, 3, 1, 0, 2, 0, 0, 0, 0, 1},
      {"2026-02", false, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"2026-03", true, 6, 0, 2, 4, 1, 1, 0, 0, 2},
  };
  // In order: the authors needed, the files changed, and the files those authors lead, as in "2
  // authors lead 3 of 5 files".
  t.Bus = {2, 5, 3};
  return t;
}

TEST(TrendsView, OneRowPerSeriesInBlocksOrInASCII) {
  // The last style field selects block characters. Labels are padded to the longest, 11
  // characters, so each sparkline starts after 15 columns. Commits of 3, 0 and 6 show as a middle
  // step, the lowest and the full block. Each row has its own scale, which is why a single feature
  // stands as tall as six commits, and a row of zeros says "none" instead of naming a peak.
  EXPECT_EQ(TrendsBlock(ThreeMonths(), TableStyle{80, false, 10, true}),
            "\ntrends \u00b7 2026-01 to 2026-03\n"
            "  commits      \u2585\u2581\u2588  peak 6 (2026-03)\n"
            "  features     \u2588\u2581\u2581  peak 1 (2026-01)\n"
            "  fixes        \u2581\u2581\u2588  peak 2 (2026-03)\n"
            "  merges       \u2581\u2581\u2588  peak 1 (2026-03)\n"
            "  self-merges  \u2581\u2581\u2588  peak 1 (2026-03)\n"
            "  AI-assisted  \u2581\u2581\u2581  none\n"
            "  authors      \u2585\u2581\u2588  peak 2 (2026-03)\n"
            "  bus factor   2 (2 authors lead 3 of 5 files changed)\n"
            "  UTC months; first and last partial\n");
  const std::string ascii = TrendsBlock(ThreeMonths(), TableStyle{80, false, 10, false});
  EXPECT_EQ(ascii,
            "\ntrends - 2026-01 to 2026-03\n"
            "  commits      =_#  peak 6 (2026-03)\n"
            "  features     #__  peak 1 (2026-01)\n"
            "  fixes        __#  peak 2 (2026-03)\n"
            "  merges       __#  peak 1 (2026-03)\n"
            "  self-merges  __#  peak 1 (2026-03)\n"
            "  AI-assisted  ___  none\n"
            "  authors      =_#  peak 2 (2026-03)\n"
            "  bus factor   2 (2 authors lead 3 of 5 files changed)\n"
            "  UTC months; first and last partial\n");
  // The heading's "·" has to change as well as the sparklines, so the whole block is checked, byte
  // by byte.
  for (unsigned char c : ascii) EXPECT_LT(c, 0x80);
  // With no months there is nothing to head, so the result is empty rather than a heading without
  // rows.
  EXPECT_EQ(TrendsBlock(analyzer::Trends{}, TableStyle{}), "");
}

// The bus factor's line in the page's words, one author or none too; its figure alone where the
// words do not fit.
TEST(TrendsView, TheBusFactorLineSaysWhoLeadsHowManyFiles) {
  struct Case {
    analyzer::BusFactor bus;
    int width;
    std::string line;
  };
  // The long line is 59 characters: 15 up to the figure, 2 for "7 " and 42 for the words in
  // brackets. It fits exactly at 59; at 58 the words go as a whole and are not cut. A single
  // author or file takes the singular, and a factor of 0 reads "none".
  const std::vector<Case> cases{
      {{1, 1, 1}, 80, "  bus factor   1 (1 author leads 1 of 1 file changed)"},
      {{7, 1507, 779}, 80, "  bus factor   7 (7 authors lead 779 of 1507 files changed)"},
      {{0, 0, 0}, 80, "  bus factor   none (no file changed)"},
      {{7, 1507, 779}, 59, "  bus factor   7 (7 authors lead 779 of 1507 files changed)"},
      {{7, 1507, 779}, 58, "  bus factor   7"},
  };
  for (const Case& c : cases) {
    analyzer::Trends t = ThreeMonths();
    t.Bus = c.bus;
    const std::vector<std::string> lines = Lines(TrendsBlock(t, TableStyle{c.width, false, 10, true}));
    // Checked first because the bus factor's line is read by its index, 9, the last but one.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[9], c.line);
    EXPECT_LE(Columns(lines[9]), c.width);
  }
}

// A window longer than the width shows its latest months, and says how many of them.
TEST(TrendsView, ALongWindowShowsItsLatestMonthsThatFit) {
  analyzer::Trends t;
  for (int i = 0; i < 120; ++i) {
    char month[16];
    // i / 12 counts the years and i % 12 + 1 the month, so 0 is 2016-01 and 119 is 2025-12. Only
    // these two ends are marked partial below.
    std::snprintf(month, sizeof month, "%04d-%02d", 2016 + i / 12, i % 12 + 1);
    t.Months.push_back({month, i == 0 || i == 119, i % 7, 0, 0, 0, 0, 0, 0, 0, i % 3});
  }
  for (int width : {60, 80, 200}) {
    const std::string text = TrendsBlock(t, TableStyle{width, false, 10, true});
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 11u) << text;  // blank, heading, seven series, bus factor, footnote
    for (const std::string& l : lines) EXPECT_LE(Columns(l), width) << width << ": " << l;
    // "  commits      " then one character a month, then "  peak 6 (...)".
    const int shown = Columns(lines[2]) - 15 - Columns("  peak 6 (2016-07)");
    if (width == 200) {
      EXPECT_EQ(shown, 120);
      EXPECT_EQ(lines[1], "trends \u00b7 2016-01 to 2025-12");
      EXPECT_EQ(lines[10], "  UTC months; first and last partial");
    } else {
      // Of the width, 15 columns go to the label, 2 to the gap and 16 to "peak 6 (2016-07)", whose
      // length is the same for any month. That leaves 27 months at 60 columns and 47 at 80. The
      // first one shown is then Months[93], 2023-10, or Months[73], 2022-02.
      EXPECT_EQ(shown, width - 15 - 2 - 16) << text;
      EXPECT_EQ(lines[1], "trends \u00b7 " + t.Months[120 - shown].Month + " to 2025-12 \u00b7 last " +
                              std::to_string(shown) + " of 120 months");
      // The partial first month has been cut away and the window now opens on a whole one, so the
      // footnote must name the last month only.
      EXPECT_EQ(lines[10], "  UTC months; last partial");
    }
  }
}

// The whole route: the flag, the JSON key, the table's block in either locale, and every output
// left as it was without the flag.
class WithTrendsFlag : public ::testing::Test {
 protected:
  // Made once for the suite, since the tests only read it. They share it through a static pointer,
  // which TearDownTestSuite deletes and clears.
  static void SetUpTestSuite() {
    repo_ = new TestRepo();
    repo_->CommitFiles({{"a.php", "1"}}, "feat: start", {}, 40);
    repo_->CommitFiles({{"a.php", "2"}}, "fix: it", {"Bob", "bob@example.com"}, 3);
  }
  static void TearDownTestSuite() {
    delete repo_;
    repo_ = nullptr;
  }
  static RunResult Analyze(std::vector<std::string> flags, const std::string& locale = "C.UTF-8") {
    std::vector<std::string> args{"analyze", repo_->Path(), "-q"};
    args.insert(args.end(), flags.begin(), flags.end());
    // LC_ALL overrides the other locale variables, so the machine's own settings cannot change
    // which characters are drawn.
    RunResult r = RunBinary(args, {{"LC_ALL", locale}});
    // A fatal ASSERT can only be used in a function that returns void, so a failed run is recorded
    // here and the caller goes on with its output.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r;
  }
  // The run time differs from one run to the next, so it is set to 0 before two outputs are
  // compared.
  static std::string Untimed(const std::string& json) {
    return std::regex_replace(json, std::regex("\"execution_ms\": [0-9]+"), "\"execution_ms\": 0");
  }
  static TestRepo* repo_;
};

TestRepo* WithTrendsFlag::repo_ = nullptr;

TEST_F(WithTrendsFlag, JSONGainsOneKeyAfterTheResultsAndNothingElse) {
  const std::string plain = Untimed(Analyze({"--output", "json"}).out);
  const std::string with = Untimed(Analyze({"--output", "json", "--with-trends"}).out);
  EXPECT_EQ(plain.find("\"trends\""), std::string::npos);
  ASSERT_TRUE(plain.ends_with("\n}\n"));
  // Drops the closing "\n}\n", 3 bytes, and continues with a comma and the new key. Since the
  // longer output must start with exactly this text, each earlier key is shown to be unchanged, in
  // its order and its formatting.
  const std::string head = plain.substr(0, plain.size() - 3) + ",\n    \"trends\": {\n        \"months\": [\n";
  ASSERT_TRUE(with.starts_with(head)) << with.substr(plain.size() - 200);
  const nlohmann::json months = nlohmann::json::parse(with)["trends"]["months"];
  ASSERT_GE(months.size(), 2u);
  int64_t commits = 0;
  // Summed over the months, so the check does not depend on which month each of the two commits
  // falls in.
  for (const auto& m : months) commits += m["commits"].get<int64_t>();
  EXPECT_EQ(commits, 2);
  EXPECT_EQ(months.back()["partial"], true);
}

TEST_F(WithTrendsFlag, TheTableEndsWithSparklinesAndTheSummaryStaysAsItWas) {
  const std::string plain = Analyze({"--output", "table"}).out;
  EXPECT_EQ(plain.find("\ntrends "), std::string::npos);
  const std::string utf8 = Analyze({"--output", "table", "--with-trends"}).out;
  // The plain table must be a prefix of the longer one, so what remains after it is exactly the
  // added block.
  ASSERT_TRUE(utf8.starts_with(plain));
  const std::string block = utf8.substr(plain.size());
  EXPECT_TRUE(block.starts_with("\ntrends \u00b7 ")) << block;
  EXPECT_NE(block.find("\n  commits      "), std::string::npos) << block;
  EXPECT_NE(block.find("\u2588"), std::string::npos) << block;
  // The bus factor the JSON carries, in the table.
  const nlohmann::json bus =
      nlohmann::json::parse(Analyze({"--output", "json", "--with-trends"}).out)["trends"]["bus_factor"];
  // Two authors changed the one file, but one of them leads it, so a single author covers
  // everything. The line in the table has to carry the same three numbers as the JSON.
  EXPECT_EQ(bus, nlohmann::json::parse(R"({"authors": 1, "files_analyzed": 1, "files_covered": 1})"));
  EXPECT_NE(block.find("\n  bus factor   1 (1 author leads 1 of 1 file changed)\n"), std::string::npos) << block;

  // The plain table is made again in the C locale, so the prefix is compared between two runs that
  // differ in the flag alone. The ASCII check then covers the block and not the table before it.
  const std::string asciiPlain = Analyze({"--output", "table"}, "C").out;
  const std::string ascii = Analyze({"--output", "table", "--with-trends"}, "C").out;
  ASSERT_TRUE(ascii.starts_with(asciiPlain));
  const std::string asciiBlock = ascii.substr(asciiPlain.size());
  EXPECT_TRUE(asciiBlock.starts_with("\ntrends - ")) << asciiBlock;
  for (unsigned char c : asciiBlock) EXPECT_LT(c, 0x80) << asciiBlock;
  EXPECT_NE(asciiBlock.find('#'), std::string::npos) << asciiBlock;

  // The summary prints its run time, so that figure is evened out before the two texts are
  // compared.
  const std::regex ms(" [0-9]+ms ");
  EXPECT_EQ(std::regex_replace(Analyze({"--with-trends"}).out, ms, " 0ms "),
            std::regex_replace(Analyze({}).out, ms, " 0ms "));
}

TEST_F(WithTrendsFlag, HelpAndCompletionsNameTheFlag) {
  const RunResult help = RunBinary({"analyze", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--with-trends"), std::string::npos) << help.out;
  // Each shell's completion script is looked at on its own, and the name is searched without its
  // dashes so that the check does not depend on how a script writes them.
  for (const std::string shell : {"bash", "zsh", "fish"}) {
    const RunResult r = RunBinary({"completion", shell});
    EXPECT_EQ(r.exit_code, 0) << shell;
    EXPECT_NE(r.out.find("with-trends"), std::string::npos) << shell;
  }
}

}  // namespace
}  // namespace kestrova::cli
