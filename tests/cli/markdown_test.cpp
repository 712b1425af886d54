/*
 * Checks the Markdown report in two parts: the escaping of text that comes from outside, and the
 * limits on rows and size. EscapeMarkdown is compared with exact strings, while renderMarkdown is
 * run on fixture reports of different sizes. The tests of the limits compare a shortened report
 * with the one rendered without a cut, so they hold for any wording of the report itself.
 */
#include "cli/markdown.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "report/report_fixture.h"

namespace kestrova::cli {
namespace {

// Named because it has no width and could not be seen in the expected strings.
const std::string kWJ = "\u2060";

// Blank lines inside the text are kept as empty entries, which the check on headings relies on; a
// final newline adds none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(Markdown, EscapesEveryConstructOutsideTextCouldStart) {
  struct Case {
    std::string in, want;
  };
  // ASCII punctuation takes a backslash. A joiner is added only where the next character would
  // complete a reference: "@octocat" gets one and "@ alone" does not, "#1" gets one and "#x" does
  // not.
  const std::vector<Case> cases = {
      {"src/app.py", "src\\/app\\.py"},
      {"plain words 42", "plain words 42"},
      {"**bold** _em_ `code` ~~gone~~", "\\*\\*bold\\*\\* \\_em\\_ \\`code\\` \\~\\~" + kWJ + "gone\\~\\~"},
      {"[x](http://evil)", "\\[x\\]\\(http\\:" + kWJ + "\\/\\/evil\\)"},
      {"<img src=x onerror=alert(1)>", "\\<img src\\=x onerror\\=alert\\(1\\)\\>"},
      {"| a | b |", "\\| a \\| b \\|"},
      {"&amp; &#60;", "\\&amp\\; \\&\\#" + kWJ + "60\\;"},
      {"# title", "\\# title"},
      {"1. item", "1\\. item"},
      {"back\\slash", "back\\\\slash"},
      {"!\"$%'+,-;?^{}", "\\!\\\"\\$\\%\\'\\+\\,\\-\\;\\?\\^\\{\\}"},
      // What a forge links in plain text, whatever the escapes: cut by a word joiner.
      {"www.example.com", "www" + kWJ + "\\.example\\.com"},
      {"WWW.EXAMPLE.COM", "WWW" + kWJ + "\\.EXAMPLE\\.COM"},
      {"ftp://host", "ftp\\:" + kWJ + "\\/\\/host"},
      {"dev@example.com", "dev\\@" + kWJ + "example\\.com"},
      {"@octocat", "\\@" + kWJ + "octocat"},
      {"@ alone", "\\@ alone"},
      {"#1 and gh-12", "\\#" + kWJ + "1 and gh\\-" + kWJ + "12"},
      {"#x", "\\#x"},
      {"!12 &3 $4 ~bug ~\"two words\" %v1", "\\!" + kWJ + "12 \\&" + kWJ + "3 \\$" + kWJ + "4 \\~" + kWJ + "bug \\~" +
                                                kWJ + "\\\"two words\\\" \\%" + kWJ + "v1"},
      {":shipit: a::b", "\\:" + kWJ + "shipit\\: a\\:\\:" + kWJ + "b"},
      {"! & $ ~ % :", "\\! \\& \\$ \\~ \\% \\:"},
      {"C:/x", "C\\:\\/x"},
      // Line breaks and controls as the terminal shows them, their backslash escaped in turn.
      {"new\nline", "new\\\\nline"},
      {"tab\there\r", "tab\\\\there\\\\r"},
      {"bell\x07", "bell\\\\x07"},
      {"bad\xff", "bad\\\\xff"},
      {"bidi\u202e", "bidi\\\\u202e"},
      {"joiner" + kWJ, "joiner\\\\u2060"},
      {"caf\u00e9 \u00b7 \u2192", "caf\u00e9 \u00b7 \u2192"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeMarkdown(c.in), c.want) << c.in;
}

TEST(Markdown, ALongReportIsCutAtALineAndSaysSo) {
  const analyzer::Report big = report::testing::fullReport(200);
  const std::string all = renderMarkdown("shop", 6, big, "9.8.7", MarkdownStyle{.Rows = 0, .Limit = 1 << 30});
  // The fixture must be larger than the default limit, or the checks on the capped text would
  // prove nothing.
  ASSERT_GT(all.size(), kMarkdownLimit);
  EXPECT_EQ(all.find("Cut to fit"), std::string::npos);
  // With no Limit given the default applies, which the note states as 65536.
  const std::string capped = renderMarkdown("shop", 6, big, "9.8.7", MarkdownStyle{.Rows = 0});
  EXPECT_LE(capped.size(), kMarkdownLimit);
  EXPECT_NE(capped.find("\n\n*Cut to fit a comment of 65536 characters"), std::string::npos);

  // Limits a few bytes apart, so that some cut right under a table's head or a heading.
  const analyzer::Report report = report::testing::fullReport(25);
  const std::string whole = renderMarkdown("shop", 6, report, "9.8.7", MarkdownStyle{.Rows = 3});
  for (size_t limit = 400; limit < whole.size(); limit += 5) {
    const std::string cut = renderMarkdown("shop", 6, report, "9.8.7", MarkdownStyle{.Rows = 3, .Limit = limit});
    // The note and the version line count towards the limit too, not only the part of the report
    // that is kept.
    EXPECT_LE(cut.size(), limit);
    ASSERT_TRUE(cut.ends_with("\n\n*Cut to fit a comment of " + std::to_string(limit) +
                              " characters: `--output table` or `--output html` shows the whole report.*\n\n"
                              "kestrova 9\\.8\\.7\n"))
        << cut;
    // What is kept is the start of the whole report, its own lines; a table keeps its rule line and
    // a heading what is under it.
    const std::string kept = cut.substr(0, cut.find("\n*Cut to fit"));
    // The kept part ends with the first of the two newlines before the note. A line cut in its
    // middle would thus have a newline where the whole report goes on, and fail here.
    EXPECT_TRUE(whole.starts_with(kept)) << limit;
    const std::vector<std::string> lines = Lines(kept);
    for (size_t i = 0; i < lines.size(); ++i) {
      // A row with no row before it is a table's head. The bound is tested first, so a head left
      // as the last line fails instead of reading past the end.
      if (lines[i].starts_with("|") && (i == 0 || !lines[i - 1].starts_with("|"))) {
        EXPECT_TRUE(i + 1 < lines.size() && lines[i + 1].starts_with("| ---")) << limit << ": " << lines[i];
      }
      if (lines[i].starts_with("#")) {
        // The line after a heading is blank, so there must be at least one more: a heading at
        // index 10 needs 13 lines or more.
        EXPECT_LT(i + 2, lines.size()) << limit << ": " << lines[i];
      }
    }
  }
}

TEST(Markdown, RowsAreCappedAndCounted) {
  const analyzer::Report report = report::testing::fullReport(25);
  const std::string text = renderMarkdown("shop", 6, report, "1.0", MarkdownStyle{.Rows = 3});
  EXPECT_TRUE(text.starts_with("## Kestrova \u00b7 shop \u00b7 last 6 months\n\n- Files: ")) << text;
  // The count gives the total beside the rows shown, so the reader learns that 117 of the 120 are
  // left out.
  EXPECT_NE(text.find("\n### Hotspots\n\nwarning \u00b7 3 of 120\n\n| \\# | file |"), std::string::npos) << text;
  EXPECT_NE(text.find("\n| 3 | src\\/module\\_2\\/internal\\/handlers\\/file\\_2\\.go |"), std::string::npos);
  // The search covers the whole text, so no numbered table may reach a fourth row.
  EXPECT_EQ(text.find("\n| 4 | "), std::string::npos);
  EXPECT_TRUE(text.ends_with("\nkestrova 1\\.0\n"));
}

}  // namespace
}  // namespace kestrova::cli
