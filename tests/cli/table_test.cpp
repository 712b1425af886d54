#include "cli/table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "report/report_fixture.h"
#include "support/repo.h"

namespace kestrova::cli {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

int Columns(const std::string& s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

TEST(Table, ShortenMiddleKeepsBothEnds) {
  EXPECT_EQ(ShortenMiddle("src/app.py", 20), "src/app.py");
  EXPECT_EQ(ShortenMiddle("src/pip/_internal/cli/cmdoptions.py", 20), "src/pip/_\u2026options.py");
  EXPECT_EQ(Columns(ShortenMiddle("src/pip/_internal/cli/cmdoptions.py", 20)), 20);
  EXPECT_EQ(ShortenMiddle("caf\u00e9/caf\u00e9/caf\u00e9.py", 9), "caf\u00e9\u2026\u00e9.py");  // characters, not bytes
  EXPECT_EQ(ShortenMiddle("abc", 1), "\u2026");
  EXPECT_EQ(ShortenMiddle("abc", 0), "");
}

TEST(Table, ColourOnlyOnATerminalWithoutNoColor) {
  EXPECT_TRUE(UseColor(true, nullptr));
  EXPECT_TRUE(UseColor(true, ""));
  EXPECT_FALSE(UseColor(true, "1"));
  EXPECT_FALSE(UseColor(false, nullptr));
}

TEST(Table, EveryLineFitsTheWidthAndRowsAreCapped) {
  const analyzer::Report report = report::testing::fullReport(25);
  for (int width : {80, 60, 120}) {
    const std::string text = renderTable("/home/lead/src/shop", 6, report, TableStyle{width, false, 10});
    for (const std::string& l : Lines(text)) EXPECT_LE(Columns(l), width) << width << ": " << l;
    EXPECT_EQ(text.find('\033'), std::string::npos);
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

  const std::string all = renderTable("shop", 6, report, TableStyle{80, false, 0});
  EXPECT_NE(all.find("\n  25  "), std::string::npos);

  const std::string colored = renderTable("shop", 6, report, TableStyle{80, true, 3});
  EXPECT_NE(colored.find("\033[1mhotspots\033[0m \u00b7 \033[33mwarning\033[0m"), std::string::npos) << colored;
}

// Knowledge that has left ends the table, its names shown as the terminal shows them, every line
// within the width.
TEST(Table, FormerContributorsEndTheTable) {
  analyzer::Report report = report::testing::fullReport(3);
  EXPECT_EQ(renderTable("shop", 6, report, TableStyle{80, false, 10}).find("former_contributors"), std::string::npos);
  report::testing::addFormerContributors(report, "Ann\x1b[2J " + std::string(90, 'n'));
  for (int width : {60, 100}) {
    const std::string text = renderTable("shop", 6, report, TableStyle{width, false, 10});
    for (const std::string& l : Lines(text)) EXPECT_LE(Columns(l), width) << width << ": " << l;
    const size_t at = text.find("\nformer_contributors \u00b7 5 left, 4 of 40 files\n");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find("\x1b"), std::string::npos);
    EXPECT_NE(text.find("Ann\\x1b[2J", at), std::string::npos) << text;
    EXPECT_NE(text.find("  Bob                 120         6    900     22.5%\n", at), std::string::npos) << text;
  }
}

TEST(Table, FromTheCommandLine) {
  testing::TestRepo repo;
  for (int i = 0; i < 12; ++i)
    repo.CommitFiles({{"f" + std::to_string(i) + ".py", "x"}}, "feat: " + std::to_string(i), {}, 20 - i);
  const auto r = testing::RunBinary({"analyze", repo.Path(), "--output=table"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find('\033'), std::string::npos);  // not a terminal: no colour
  EXPECT_NE(r.out.find("\nhotspots \u00b7 info \u00b7 10 of 12\n"), std::string::npos) << r.out;
  const auto three = testing::RunBinary({"analyze", repo.Path(), "--output=table", "--max-results=3"});
  EXPECT_NE(three.out.find("\nhotspots \u00b7 info \u00b7 3 of 12\n"), std::string::npos) << three.out;
}

}  // namespace
}  // namespace kestrova::cli
