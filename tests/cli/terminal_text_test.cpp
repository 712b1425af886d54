// Paths, names and subjects from a repository, and a hub's answers, are shown on the terminal and
// on the page, never acted on: no terminal sequence and no bidirectional control gets through,
// their escaped form stands in their place, and the JSON keeps the text as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/strings.h"
#include "support/loopback_hub.h"
#include "support/repo.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::RunBinary;
using testing::RunResult;
using testing::TempDir;
using testing::TestRepo;

// Each value holds something a terminal or a text renderer obeys: \x1b[31m starts red text, U+202E
// reverses the display order of what follows, and U+2067 opens a right-to-left isolate. The
// author's name sets the window title, with \a ending that sequence, and then clears the screen.
// The subject adds U+2028, a line separator that is not a line feed.
const std::string kRed = "\x1b[31mred.py";
const std::string kFlipped = "ab\u202Ecod.py";
const std::string kFolder = "lib\u2067x";
const testing::Author kEvil{"Evil\x1b]0;pwned\a\x1b[2J", "evil@example.com"};
const std::string kSubject = "fix: \x1b[2J\u202Ebug\u2028done";

// The first thing in text that a terminal would act on or that reorders or hides text, described;
// empty when there is none. Line breaks are layout.
std::string FirstHostile(std::string_view text) {
  // Direction marks, embeddings, overrides and isolates, the two Unicode line separators, and the
  // zero-width space and byte order mark, which take no room and so cannot be seen.
  static const std::vector<std::string> kMarks = {"\u061C", "\u200B", "\u200E", "\u200F", "\u2028", "\u2029",
                                                  "\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066",
                                                  "\u2067", "\u2068", "\u2069", "\uFEFF"};
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The line feed is the only control byte let through, so a tab or a carriage return in the
    // output is reported too.
    if ((b < 0x20 && b != '\n') || b == 0x7F) return "control byte " + std::to_string(b) + " at " + std::to_string(i);
    // In UTF-8 the controls U+0080 to U+009F are C2 followed by 80 to 9F; C2 9B, for example, is a
    // one-character form of "\x1b[". The limit at A0 matters because the "·" in the headings is C2
    // B7 and has to pass.
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      return "C1 control at " + std::to_string(i);
    }
    for (const std::string& m : kMarks) {
      // The mark is described in its escaped form, so a failing test does not itself send it to
      // the terminal.
      if (text.substr(i).starts_with(m)) return platform::VisibleText(m) + " at " + std::to_string(i);
    }
  }
  return "";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Counts the positions at which platform::CharacterStarts says a character begins, so multi-byte
// characters count once.
size_t Columns(const std::string& s) {
  return platform::CharacterStarts(s).size();
}

// Each test gets a fresh repository whose file names, folder, author and subjects carry the
// sequences above, and a second directory holding a link to it with such a name.
class RepositoryText : public ::testing::Test {
 protected:
  void SetUp() override {
    // The commit's number is also the files' content, so each of the three commits really changes
    // all three files.
    for (int i = 0; i < 3; ++i) {
      const std::string n = std::to_string(i);
      repo_.CommitFiles({{kRed, n}, {kFlipped, n}, {kFolder + "/x.py", n}}, kSubject + n, kEvil, 10 - i);
    }
    // The repository reached under a name of its own choosing, given relative to links_.
    fs::create_directory_symlink(repo_.Path(), links_.Path() + "/" + kLink);
  }

  TestRepo repo_;
  TempDir links_;
  const std::string kLink = "\x1b]0;t\a\u202Erepo", kShownLink = "\\x1b]0;t\\x07\\u202erepo";
};

TEST_F(RepositoryText, TableAndSummaryShowItEscaped) {
  const std::string red = "\\x1b[31mred.py", flipped = "ab\\u202ecod.py", evil = "Evil\\x1b]0;pwned\\x07\\x1b[2J";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;
  };
  // The two spaces on each side of a name show that the escaped text fills its cell. In the --path
  // cases the folder is given in its raw form, so it must still select the files even though it is
  // printed escaped.
  const std::vector<Case> cases = {
      {{"analyze", repo_.Path(), "--output=table"}, {"  " + red + "  ", "  " + flipped + "  ", "  " + evil + "  "}},
      {{"analyze", kLink, "--output=table", "--path", kFolder},
       {"Kestrova \u00b7 " + kShownLink + " \u00b7 ", "\nFolders: lib\\u2067x\n", "  " + evil + "  "}},
      {{"analyze", kLink}, {"Kestrova \u00b7 analyzing " + kShownLink + " over "}},
      {{"analyze", kLink, "--path", kFolder}, {"\nFolders: lib\\u2067x\n"}},
  };
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.args);
    // The run starts in links_, which is what lets the bare link name resolve as a relative path.
    const RunResult r = RunBinary(c.args, {}, links_.Path());
    ASSERT_EQ(r.exit_code, 0) << what << ": " << r.err;
    EXPECT_EQ(FirstHostile(r.out), "") << what << ":\n" << r.out;
    EXPECT_EQ(FirstHostile(r.err), "") << what << ":\n" << r.err;
    for (const std::string& s : c.shown)
      EXPECT_NE(r.out.find(s), std::string::npos) << what << ": " << s << "\n" << r.out;
  }

  // The columns are laid out for the escaped text: every line of a table ends where its last,
  // right-aligned column ends.
  const RunResult table = RunBinary({"analyze", repo_.Path(), "--output=table"});
  // Collects neighbouring indented lines, which form one table. At a line that is not a row, check
  // compares each collected line with the first and empties the block, so tables of different
  // widths are not compared with each other.
  std::vector<std::string> block;
  auto check = [&] {
    for (const std::string& l : block) EXPECT_EQ(Columns(l), Columns(block.front())) << l << "\n" << table.out;
    block.clear();
  };
  for (const std::string& l : Lines(table.out)) {
    // "  (nothing found)" is indented like a row but has no columns, so it ends a block instead of
    // joining it.
    if (l.starts_with("  ") && l != "  (nothing found)") {
      block.push_back(l);
    } else {
      check();
    }
  }
  // A table that runs to the end of the output has no later line to close it, so the last block is
  // checked here.
  check();
}

TEST_F(RepositoryText, JSONKeepsItAndThePageShowsIt) {
  const RunResult json = RunBinary({"analyze", repo_.Path(), "--output=json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_NE(json.out.find("\"\\u001b[31mred.py\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"" + kFlipped + "\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"Evil\\u001b]0;pwned\\u0007\\u001b[2J\""), std::string::npos) << json.out;

  const RunResult page = RunBinary({"analyze", kLink, "--output=html", "--path", kFolder}, {}, links_.Path());
  ASSERT_EQ(page.exit_code, 0) << page.err;
  EXPECT_EQ(FirstHostile(page.out), "");
  // The angle brackets around a name show that the escaped form is the element's whole text.
  for (const std::string s :
       {">lib\\u2067x/x.py<", ">Evil\\x1b]0;pwned\\x07\\x1b[2J<", ">\\x1b]0;t\\x07\\u202erepo<", "lib\\u2067x</dd>"}) {
    EXPECT_NE(page.out.find(s), std::string::npos) << s;
  }
  // The page above is limited to one folder, which leaves out the two files at the top of the
  // repository, so a second page covers the whole of it.
  const RunResult whole = RunBinary({"analyze", repo_.Path(), "--output=html"});
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_EQ(FirstHostile(whole.out), "");
  EXPECT_NE(whole.out.find(">\\x1b[31mred.py<"), std::string::npos);
  EXPECT_NE(whole.out.find(">ab\\u202ecod.py<"), std::string::npos);
}

TEST_F(RepositoryText, MessagesShowIt) {
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  };
  const std::string gone = links_.Path() + "/gone\x1b[2J\u202E";
  // Flag values come back in quotes, and there the bell is written \a, while names shown without
  // quotes have \x07. The third pattern is refused for its unclosed "["; with "*.zz" in its place,
  // below, the same start is a valid pattern that matches nothing and only warns.
  const std::vector<Case> cases = {
      {{"analyze", gone}, links_.Path() + "/gone\\x1b[2J\\u202e is not a git repository"},
      {{"analyze", repo_.Path(), "--path", "nope\x1b[31m\u2066"}, "\"nope\\x1b[31m\\u2066\""},
      {{"analyze", repo_.Path(), "--include", "\x1b]0;x\a\u202E["}, "\"\\x1b]0;x\\a\\u202e[\""},
      {{"analyze", repo_.Path(), "--output", "t\u200Fable"}, "\"t\\u200fable\""},
  };
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.args);
    const RunResult r = RunBinary(c.args);
    EXPECT_NE(r.exit_code, 0) << what;
    EXPECT_EQ(FirstHostile(r.err), "") << what << ":\n" << r.err;
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << what << ": " << c.shown << "\n" << r.err;
  }
  // A warning, and the run goes on.
  const RunResult warned = RunBinary({"analyze", repo_.Path(), "--include", "\x1b]0;x\a\u202E*.zz"});
  EXPECT_EQ(warned.exit_code, 0) << warned.err;
  EXPECT_EQ(FirstHostile(warned.err), "") << warned.err;
  EXPECT_NE(warned.err.find("Warning: --include \"\\x1b]0;x\\a\\u202e*.zz\" matches no file"), std::string::npos)
      << warned.err;
}

// The names and dates a run was given, not only those it read, reach the terminal escaped: the
// output file's name, and the window of a baseline report edited by someone else.
TEST_F(RepositoryText, GivenNamesAndDatesAreShownEscaped) {
  const std::string page = links_.Path() + "/" + kLink + ".html";
  const RunResult html = RunBinary({"analyze", repo_.Path(), "-q", "--output", "html", "--output-file", page});
  ASSERT_EQ(html.exit_code, 0) << html.err;
  EXPECT_EQ(FirstHostile(html.err), "") << html.err;
  // Even with -q the run names the file it wrote on standard error, so that message has to escape
  // the name as well.
  EXPECT_NE(html.err.find(kShownLink + ".html"), std::string::npos) << html.err;

  const RunResult json = RunBinary({"analyze", repo_.Path(), "-q", "--output", "json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  // Editing two fields of a real report keeps the rest of the baseline valid, so the run gets as
  // far as printing the dates.
  auto doc = nlohmann::json::parse(json.out);
  doc["options"]["period_start"] = "\x1b[2J\u202E2026";
  doc["options"]["period_end"] = "2027\x1b]0;t\a";
  const std::string baseline = links_.Path() + "/baseline.json";
  testing::WriteFile(baseline, doc.dump());
  // Both text views print the window. Only the start date is looked for by its escaped form; the
  // end date is covered by the check that nothing raw gets through.
  for (const char* output : {"summary", "table"}) {
    const RunResult run = RunBinary({"analyze", repo_.Path(), "-q", "--output", output, "--baseline", baseline});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(FirstHostile(run.out), "") << output;
    EXPECT_NE(run.out.find("\\x1b[2J\\u202e2026"), std::string::npos) << run.out;
  }
}

TEST_F(RepositoryText, HubAnswersAreShownEscaped) {
  testing::LoopbackHub hub;
  TempDir home;
  // A temporary HOME and an empty KESTROVA_CONFIG keep the user's own settings out of the run, and
  // both spellings of the proxy variable are set so that requests to the loopback hub go to it
  // directly.
  const std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", home.Path()}, {"KESTROVA_CONFIG", ""}, {"KESTROVA_HUB_URL", hub.URL()},
      {"NO_PROXY", "*"},     {"no_proxy", "*"},
  };
  hub.SetHandler([](const testing::HubRequest&) {
    return testing::HubReply(201, R"({"report_id":"1","web_url":"https://hub/r/1\u202egnp.exe","status":"queued"})");
  });
  const RunResult ok = RunBinary({"report", repo_.Path()}, env);
  ASSERT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(FirstHostile(ok.out), "") << ok.out;
  EXPECT_NE(ok.out.find("Web view: https://hub/r/1\\u202egnp.exe\n"), std::string::npos) << ok.out;

  hub.SetHandler(
      [](const testing::HubRequest&) { return testing::HubReply(422, "\u2067down\u2069 \x1b]0;x\a", "text/plain"); });
  // A 422 is final: exit code 1, with the hub's own words on standard error after the status.
  const RunResult failed = RunBinary({"report", repo_.Path()}, env);
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(FirstHostile(failed.err), "") << failed.err;
  EXPECT_NE(failed.err.find("hub returned 422: \\u2067down\\u2069 \\x1b]0;x\\x07\n"), std::string::npos) << failed.err;

  // An answer to try later is named in the line that says the report was queued.
  hub.SetHandler(
      [](const testing::HubRequest&) { return testing::HubReply(503, "\u2067down\u2069 \x1b]0;x\a", "text/plain"); });
  // The same body with a 503 ends differently: the report is queued, the exit code is 0, and the
  // hub's words move to standard output.
  const RunResult queued = RunBinary({"report", repo_.Path()}, env);
  EXPECT_EQ(queued.exit_code, 0) << queued.err;
  EXPECT_EQ(FirstHostile(queued.out), "") << queued.out;
  EXPECT_NE(queued.out.find("(hub returned 503: \\u2067down\\u2069 \\x1b]0;x\\x07)"), std::string::npos) << queued.out;
}

}  // namespace
}  // namespace kestrova
