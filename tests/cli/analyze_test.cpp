/*
 * Checks the analyze command's output, errors and exit codes in two ways. Most tests start the
 * built binary on throwaway git repositories whose commits are dated by a number of days ago, then
 * compare its JSON, text, standard error and files. The others stay in the process and call the
 * parsers, the renderers or the command itself, with a hand-made report in place of a real
 * analysis. The ages matter: the default window is twelve months, so a commit 400 days old lies
 * outside it and leaves its files tracked but unchanged, while small ages fall inside. Where whole
 * JSON documents of two runs are compared, the elapsed times are blanked first.
 */
#include "cli/analyze.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "analyses/ai_governance/ai_governance.h"
#include "analyses/hotspots/hotspots.h"
#include "analyses/merge_discipline/merge_discipline.h"
#include "analyses/velocity_trend/velocity_trend.h"
#include "analyzer/model.h"
#include "cli/summary.h"
#include "platform/dates.h"
#include "platform/json.h"
#include "support/repo.h"

namespace kestrova::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ReadFile;
using testing::RunBinary;
using ::testing::StartsWith;
using testing::TempDir;
using testing::TestRepo;

// One repository serves all tests of this fixture, built before the first and deleted after the
// last. A test here must only read it: one more commit would change the totals (2 commits, 2
// tracked files) that another test expects.
class AnalyzeCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = new TestRepo();
    // Both extensions are in the default list, so both files show up as hotspots. The angle
    // brackets in the second name are there for the JSON escaping check.
    repo_->CommitFiles({{"src/cart.php", "<?php\n1\n"}, {"a<b>.js", "x\n"}}, "feat: cart", {}, 40);
    repo_->CommitFiles({{"src/cart.php", "<?php\n2\n"}}, "fix: cart total", {"Bob", "bob@example.com"}, 20);
  }
  static void TearDownTestSuite() {
    delete repo_;
    repo_ = nullptr;
  }
  // The local date of the repository's first commit.
  static std::string FirstCommitDate() {
    // %ct prints committer times in epoch seconds, one line per commit, and --reverse puts the
    // oldest first, so the text up to the first newline is the first commit's time. It is turned
    // into a local date because the report's window is written in local dates.
    const std::string times = repo_->Git({"log", "--reverse", "--format=%ct"});
    return platform::FormatDate(platform::LocalDateOf(std::stoll(times.substr(0, times.find('\n')))));
  }
  static TestRepo* repo_;
};
TestRepo* AnalyzeCommand::repo_ = nullptr;

TEST_F(AnalyzeCommand, JsonDocumentShape) {
  auto r = RunBinary({"analyze", repo_->Path(), "--output=json", "--period", "0"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_FALSE(r.out.empty());
  // With the next check this says that the document ends in exactly one newline.
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_NE(r.out.substr(r.out.size() - 2), "\n\n");
  // Pins the four-space indentation, the options coming before the results, and the default cost
  // of 50000 when no flag sets it.
  EXPECT_THAT(r.out, StartsWith("{\n    \"options\": {\n        \"cost_per_dev_day_cents\": 50000,\n"));
  // Searched in the raw text, because parsing the JSON would turn the escapes back into plain
  // brackets and hide whether they were written.
  EXPECT_THAT(r.out, HasSubstr("\"filepath\": \"a\\u003cb\\u003e.js\""));
  // --period=0 reads twelve months, which reach back past the first commit: the window starts there.
  EXPECT_THAT(r.out, HasSubstr("\"period_end\": \"" + platform::FormatDate(platform::LocalToday()) +
                               "\",\n        \"period_start\": \"" + FirstCommitDate() + "\""));
  // Results in alphabetical order of analyzer name.
  const char* names[] = {"ai_governance",   "complexity_churn", "dead_code",         "hotspots",
                         "knowledge_silos", "merge_discipline", "temporal_coupling", "velocity_trend"};
  // Zero works as a start because the document opens with a brace, so even the first name is found
  // at a later position.
  size_t last = 0;
  for (const char* n : names) {
    // The eight spaces, the colon and the brace match the key that opens a result, not the same
    // word elsewhere in the document. Since each search begins at the top, strictly rising
    // positions prove the order.
    size_t at = r.out.find(std::string("        \"") + n + "\": {");
    ASSERT_NE(at, std::string::npos) << n;
    EXPECT_GT(at, last) << n;
    last = at;
  }
}

TEST_F(AnalyzeCommand, SummaryHeaderAndHeadlines) {
  auto r = RunBinary({"analyze", repo_->Path(), "--period=0"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The prefix runs as far as the first section, so it also pins that hotspots comes first here,
  // where the JSON document begins with ai_governance.
  EXPECT_THAT(
      r.out,
      StartsWith("Kestrova \u00b7 analyzing " + repo_->Path() + " over the whole history, from " + FirstCommitDate() +
                 " (the last 12 months reach further back)\nFiles: .php .js .ts .py .go .rb in lists; every "
                 "extension in file counts\n\nhotspots \u00b7 "));
  // The match starts after the elapsed number, which differs from run to run. The values below the
  // headline are in alphabetical order of their keys.
  EXPECT_THAT(r.out, HasSubstr("ms \u00b7 2 items\n  returned: 2\n  total_commits: 2\n  tracked_files: 2\n"));
  EXPECT_THAT(r.out, ::testing::ContainsRegex("\nvelocity_trend \u00b7 [0-9]+ms \u00b7 1 items\n"));
  EXPECT_NE(r.out.substr(r.out.size() - 2), "\n\n");
}

TEST_F(AnalyzeCommand, OutputFileRules) {
  TempDir d;
  const std::string out = d.Path() + "/out.txt";
  // A marker text: as long as it can be read back, a failed run has neither truncated nor replaced
  // the file.
  testing::WriteFile(out, "precious");

  // An unknown format fails before anything is touched (JSON in capitals is unknown too).
  for (std::string fmt : {"xml", "JSON"}) {
    // The repository is a good one and the output file can be written, so the format is the only
    // thing that can fail here.
    auto r = RunBinary({"analyze", repo_->Path(), "--output=" + fmt, "--output-file=" + out});
    EXPECT_EQ(r.exit_code, 1);
    std::string msg =
        "unknown output format \"" + fmt + "\" (expected summary, json, html, table, sarif, codequality or markdown)";
    // A failure is printed twice on standard error, once after "Error: " and once after "error: ",
    // with the same message. The comparison is exact, so an extra line would fail it.
    EXPECT_EQ(r.err, "Error: " + msg + "\nerror: " + msg + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(out), "precious");
  }

  // A failing analysis leaves the file alone as well.
  std::filesystem::create_directories(d.Path() + "/broken/.git");
  // The empty .git folder gets the path past the check that otherwise answers "is not a git
  // repository". The failure then comes from running git, which is why the message begins with the
  // git command.
  auto bad = RunBinary({"analyze", d.Path() + "/broken", "--output=json", "--output-file=" + out});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_THAT(bad.err, StartsWith("Error: git ["));
  EXPECT_EQ(ReadFile(out), "precious");

  // JSON to a file: no note on stderr; the file holds exactly what stdout would have.
  auto toFile = RunBinary({"analyze", repo_->Path(), "--output=json", "--output-file", out});
  ASSERT_EQ(toFile.exit_code, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(toFile.err, "");
  EXPECT_THAT(ReadFile(out), StartsWith("{\n    \"options\""));
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);

  // A file that cannot be created.
  auto noDir = RunBinary({"analyze", repo_->Path(), "--output-file=" + d.Path() + "/missing/x.json"});
  // The missing parent folder makes opening fail, a different step from the write failures below,
  // and the message names that step.
  EXPECT_EQ(noDir.exit_code, 1);
  std::string msg = "create output file: open " + d.Path() + "/missing/x.json: no such file or directory";
  EXPECT_EQ(noDir.err, "Error: " + msg + "\nerror: " + msg + "\n");

  // A write that fails says so with its own reason, for a file as for standard output.
  auto full = RunBinary({"analyze", repo_->Path(), "--output-file=/dev/full"});
  // /dev/full is a Linux device that opens normally and refuses writes with "no space left on
  // device", so this reaches the write error and not the open error.
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_EQ(full.err,
            "Error: write /dev/full: no space left on device\nerror: write /dev/full: no space left on device\n");
  // The word after the script becomes $0 and the rest becomes "$@", so the shell starts the binary
  // with its arguments intact. The exec replaces the shell, which makes the exit code and the
  // standard error the binary's own.
  auto fullStdout =
      testing::Run({"sh", "-c", "exec \"$@\" >/dev/full", "sh", KESTROVA_BINARY, "analyze", repo_->Path()});
  EXPECT_EQ(fullStdout.exit_code, 1);
  EXPECT_EQ(fullStdout.err,
            "Error: write /dev/stdout: no space left on device\nerror: write /dev/stdout: no space left on device\n");
  // The dry run of the report says the same.
  TempDir home;
  // HOME is a fresh folder, so files in the home of whoever runs the tests play no part.
  auto dryRun =
      testing::Run({"sh", "-c", "exec \"$@\" >/dev/full", "sh", KESTROVA_BINARY, "report", repo_->Path(), "--dry-run"},
                   {{"HOME", home.Path()}, {"KESTROVA_CONFIG", ""}});
  EXPECT_EQ(dryRun.exit_code, 1);
  // Only the tail is compared, which leaves room for other lines that report may print before it.
  EXPECT_TRUE(dryRun.err.ends_with(
      "Error: write /dev/stdout: no space left on device\nerror: write /dev/stdout: no space left on device\n"))
      << dryRun.err;
}

// The command without git: a stand-in analysis receives what the command line said and the
// command's own context, and its report is rendered in each format.
TEST(AnalyzeCommandSeam, OptionsAndContextReachTheAnalysisAndItsReportIsRendered) {
  // A bare .git folder is enough for the command to accept the path; no commit exists and the
  // analysis is replaced below.
  TempDir d;
  std::filesystem::create_directories(d.Path() + "/.git");
  // The values are arbitrary but not defaults, so they can reach the output only by way of this
  // report.
  analyzer::Report fake;
  fake.Options.MaxResults = 3;
  analyzer::Result hot;
  hot.Name = "hotspots";
  hot.Items = std::vector<analyzer::HotspotItem>{{"a.php", 4, 0.5}};
  hot.Summary = {{"tracked_files", int64_t{9}}};
  hot.ExecutionMS = 7;
  fake.Results.emplace("hotspots", hot);

  // One command line, the options it must turn into, and the text it must print for the report
  // above.
  struct Case {
    std::vector<std::string> flags;
    AnalyzeOptions wantOpts;
    std::string wantOut;
  };
  // The expected texts come from the renderers themselves, fed with the same report. These cases
  // therefore check that the right renderer is chosen and given the right values; the exact
  // wording is pinned by other tests.
  auto json = renderJSON(fake);
  ASSERT_TRUE(json.has_value());
  // The expected options are filled in by position, so they follow the field order of
  // AnalyzeOptions: a field inserted in the middle shifts the values after it. The first case
  // shows that a number may be hexadecimal (0x3 gives 3), the second that period 12 and 50 results
  // are the defaults. In the third, repeated --exclude and --path flags add up in the order given,
  // and " .cpp, h,,cpp" shrinks to cpp and h.
  std::vector<Case> cases{
      {{"--period=3", "--max-results=0x3"},
       {d.Path(),
        3,
        3,
        "summary",
        "",
        50000,
        analyzer::DefaultFileExtensions(),
        "",
        {},
        {},
        false,
        false,
        false,
        {},
        false,
        false,
        true},
       renderSummary(d.Path(), 3, fake)},
      {{"--output", "json", "--cost-per-dev-day-cents=7"},
       {d.Path(), 12, 50, "json", "", 7, analyzer::DefaultFileExtensions(), "", {}, {}, false, false, false, {}},
       *json},
      {{"--ext", " .cpp, h,,cpp", "--fail-on=critical", "--exclude", "a/", "--include", "c", "--exclude=b", "--mailmap",
        "--exclude-vendored", "-q", "--path", "svc/", "--path=./lib"},
       {d.Path(),
        12,
        50,
        "summary",
        "",
        50000,
        {"cpp", "h"},
        "critical",
        {"c"},
        {"a/", "b"},
        true,
        true,
        true,
        {"svc", "lib"},
        true},
       renderSummary(d.Path(), 12, fake)},
  };
  // Giving --exclude-vendored sets this field besides ExcludeVendored. It is set by name on the
  // last case, so the case that uses the flag has to stay last in the list.
  cases.back().wantOpts.ExcludeVendoredFlag = true;
  for (const Case& c : cases) {
    AnalyzeOptions seen;
    bool cancelledSeen = false;
    auto cmd = NewAnalyzeCmd([&](const Context& ctx, const AnalyzeOptions& o) -> Expected<analyzer::Report> {
      seen = o;
      cancelledSeen = ctx.Done();
      return fake;
    });
    std::ostringstream out, err;
    cmd->SetOut(out);
    cmd->SetErr(err);
    Context ctx = Context::WithCancel();
    ctx.Cancel();
    std::vector<std::string> args = c.flags;
    // The repository path goes last, as the one argument that is not a flag. The last flag of a
    // case must therefore already have its value, or it would take the path as one.
    args.push_back(d.Path());
    ASSERT_TRUE(platform::cli::Execute(*cmd, args, ctx).has_value()) << err.str();
    EXPECT_TRUE(cancelledSeen);
    // Without --profile the run judges by the standard rules, their scope as the flags gave it.
    ASSERT_TRUE(seen.Rules != nullptr);
    policy::Policy want = policy::Standard();
    want.Scope.Extensions = seen.Extensions;
    want.Scope.Include = seen.Include;
    want.Scope.Exclude = seen.Exclude;
    want.Scope.ExcludeVendored = seen.ExcludeVendored;
    EXPECT_TRUE(*seen.Rules == want);
    // The rules were compared by value above. The pointer is cleared because the expected options
    // carry none, and what is left to compare is the fields the flags set.
    seen.Rules = nullptr;
    EXPECT_TRUE(seen == c.wantOpts) << seen.Period << " " << seen.MaxResults << " " << seen.CostPerDevDayCents;
    EXPECT_EQ(out.str(), c.wantOut);
    EXPECT_EQ(err.str(), "");
  }

  // The page goes to the file and the note to standard error.
  std::ostringstream out, err;
  const std::string file = d.Path() + "/page.html";
  // Built by hand and passed straight to runAnalyze, so no flag parsing is involved from here on.
  AnalyzeOptions opts{d.Path(), 12, 50, "html", file,  50000, analyzer::DefaultFileExtensions(),
                      "",       {}, {}, false,  false, false, {}};
  auto stand = [&](const Context&, const AnalyzeOptions&) -> Expected<analyzer::Report> { return fake; };
  ASSERT_TRUE(runAnalyze(Context::Background(), out, err, opts, stand).has_value());
  EXPECT_EQ(out.str(), "");
  // The note goes to standard error so that standard output stays empty when the report goes to a
  // file.
  EXPECT_EQ(err.str(), "HTML report written to " + file + "\n");
  EXPECT_THAT(ReadFile(file), StartsWith("<!DOCTYPE html>"));

  // A failing analysis writes nothing anywhere.
  testing::WriteFile(file, "precious");
  auto failing = [](const Context&, const AnalyzeOptions&) -> Expected<analyzer::Report> {
    return Fail("stand-in failure");
  };
  // New streams, because the earlier ones already hold the note about the page.
  std::ostringstream out2, err2;
  // The options still name the same file, so the marker surviving means the file is not opened for
  // writing until the analysis has succeeded.
  auto st = runAnalyze(Context::Background(), out2, err2, opts, failing);
  ASSERT_FALSE(st.has_value());
  // runAnalyze hands the error back and prints nothing itself; both streams are checked to be
  // empty next.
  EXPECT_EQ(st.error().Message(), "stand-in failure");
  EXPECT_EQ(out2.str() + err2.str(), "");
  EXPECT_EQ(ReadFile(file), "precious");
}

// A JSON report with every "execution_ms" value replaced, for comparing two runs.
std::string withoutTimes(const std::string& json) {
  // Elapsed time is the one value expected to differ between two runs over the same history. After
  // the replacement "execution_ms": 41 and "execution_ms": 7 both read 0, and the whole texts can
  // be compared. The pattern is compiled once and kept for later calls.
  static const std::regex times("\"execution_ms\": [0-9]+");
  return std::regex_replace(json, times, "\"execution_ms\": 0");
}

TEST(Extensions, ParsedFromTheFlag) {
  // Each flag value with the list it must give. Order of first appearance is kept, an inner dot as
  // in tar.gz belongs to the extension, and a star anywhere in the list replaces the whole list.
  const std::vector<std::pair<std::string, std::vector<std::string>>> good = {
      {"cpp,h,hpp,java", {"cpp", "h", "hpp", "java"}},
      {" .cpp , .h ,cpp,", {"cpp", "h"}},  // spaces, dots, repeats and empty items dropped
      {"*", {"*"}},
      {"py,*", {"*"}},  // every file includes the rest
      {"tar.gz", {"tar.gz"}},
  };
  for (const auto& [flag, want] : good) {
    auto got = parseExtensions(flag);
    ASSERT_TRUE(got.has_value()) << flag << ": " << got.error().Message();
    EXPECT_EQ(*got, want) << flag;
  }
  // Two kinds are refused: values in which nothing is left once blanks and empty items are
  // dropped, and items that are patterns or paths. A star is accepted only as an item by itself,
  // so "*.py" fails while "*" passes.
  for (const std::string flag : {"", ",", " , ", "src/*.py", "*.py", "p?"}) {
    auto got = parseExtensions(flag);
    ASSERT_FALSE(got.has_value()) << flag;
    EXPECT_THAT(got.error().Message(), StartsWith("invalid argument \"" + flag + "\" for \"--ext\" flag: ")) << flag;
  }
}

TEST(Extensions, ChooseWhatThePathBasedAnalysesRead) {
  TestRepo repo;
  // Five notes no one has touched in the window: dead code, whatever the extension list.
  repo.CommitFiles(
      {{"docs/1.md", "1\n"}, {"docs/2.md", "2\n"}, {"docs/3.md", "3\n"}, {"docs/4.md", "4\n"}, {"docs/5.md", "5\n"}},
      "docs: notes", {}, 400);
  // One file from the default list, two C++ files and one file with no extension. With the five
  // notes that makes nine tracked files, four of them changed in the window.
  repo.CommitFiles({{"engine.cpp", "int main() {}\n"},
                    {"engine.h", "#pragma once\n"},
                    {"app.py", "x = 1\n"},
                    {"Makefile", "all:\n"}},
                   "feat: start", {}, 10);
  repo.CommitFiles({{"engine.cpp", "int main() { return 0; }\n"}, {"Makefile", "all: x\n"}}, "fix: exit", {}, 5);
  // Gives the hotspot paths with the extension list the report says it used. The paths are sorted
  // because the report has an order of its own, which is not what is tested here.
  auto hotspotPaths = [&](const std::vector<std::string>& flags) {
    std::vector<std::string> args{"analyze", repo.Path(), "--output=json"};
    args.insert(args.end(), flags.begin(), flags.end());
    const auto r = RunBinary(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto doc = platform::Json::parse(r.out);
    std::vector<std::string> paths;
    for (const auto& item : doc["results"]["hotspots"]["items"]) paths.push_back(item["filepath"]);
    std::sort(paths.begin(), paths.end());
    return std::make_pair(paths, doc["options"]["file_extensions"].get<std::vector<std::string>>());
  };
  using V = std::vector<std::string>;
  // Only app.py has a default extension, though all four recent files changed.
  EXPECT_EQ(hotspotPaths({}), std::make_pair(V{"app.py"}, V{"php", "js", "ts", "py", "go", "rb"}));
  EXPECT_EQ(hotspotPaths({"--ext=cpp,h"}), std::make_pair(V{"engine.cpp", "engine.h"}, V{"cpp", "h"}));
  // The star also takes files with no extension, such as Makefile. The notes stay away because
  // nothing changed them in the window, not because of the list. Makefile comes first since
  // capitals sort before small letters.
  EXPECT_EQ(hotspotPaths({"--ext", "*"}), std::make_pair(V{"Makefile", "app.py", "engine.cpp", "engine.h"}, V{"*"}));
  // The default list said out loud reads the same files, but a list given bounds the file counts
  // too: without --ext they cover every extension.
  const auto plain = platform::Json::parse(RunBinary({"analyze", repo.Path(), "--output=json"}).out);
  const auto spelled =
      platform::Json::parse(RunBinary({"analyze", repo.Path(), "--output=json", "--ext=php,js,ts,py,go,rb"}).out);
  EXPECT_EQ(plain["results"]["hotspots"]["items"], spelled["results"]["hotspots"]["items"]);
  EXPECT_FALSE(plain["options"].contains("counts_by_extension"));
  EXPECT_EQ(spelled["options"]["counts_by_extension"], true);
  // The first number is the count without --ext, the second with the default list spelled out.
  // Without it, 9 files are tracked, 4 were touched and 9 - 4 = 5 are dead; with it only app.py
  // counts, tracked and touched, so none is dead. In hotspots, tracked_files covers only files
  // changed in the window, hence 4 and not 9.
  for (const auto& [analysis, key, every, listed] :
       std::vector<std::tuple<const char*, const char*, int, int>>{{"dead_code", "tracked_files", 9, 1},
                                                                   {"dead_code", "dead_total", 5, 0},
                                                                   {"dead_code", "touched_in_period", 4, 1},
                                                                   {"hotspots", "tracked_files", 4, 1},
                                                                   {"complexity_churn", "files_considered", 4, 1}}) {
    EXPECT_EQ(plain["results"][analysis]["summary"][key], every) << analysis << " " << key;
    EXPECT_EQ(spelled["results"][analysis]["summary"][key], listed) << analysis << " " << key;
  }

  // An extension nothing has: no dead code out of no files, so no section for --fail-on to reach
  // (the five notes the user left out made it critical: 5 of 9).
  const auto none = RunBinary({"analyze", repo.Path(), "--ext", "zzz", "--output=table", "--fail-on=critical"});
  // The exit code is the point: with no files there is nothing dead, and the critical gate stays
  // shut.
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_THAT(none.out, HasSubstr("\ndead_code \u00b7 0 of 0\n"));
  EXPECT_THAT(none.out, HasSubstr("\nFiles: .zzz in lists and file counts\n"));

  const auto bad = RunBinary({"analyze", repo.Path(), "--ext="});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_THAT(bad.err, HasSubstr("no extension given (use * for every file)"));
}

TEST(PathPatterns, LeaveOutOrKeepPathsInEveryPathBasedListAndCount) {
  TestRepo repo;
  // Everything starts outside the window, and the next commit changes all but old/legacy.py. That
  // leaves one dead file and three changed ones.
  repo.CommitFiles(
      {{"src/app.py", "1\n"}, {"src/_vendor/six.py", "1\n"}, {"tests/test_app.py", "1\n"}, {"old/legacy.py", "1\n"}},
      "feat: start", {}, 400);
  repo.CommitFiles({{"src/app.py", "2\n"}, {"src/_vendor/six.py", "2\n"}, {"tests/test_app.py", "2\n"}}, "fix: a", {},
                   5);
  auto run = [&](const std::vector<std::string>& flags) {
    std::vector<std::string> args{"analyze", repo.Path(), "--output=json"};
    args.insert(args.end(), flags.begin(), flags.end());
    const auto r = RunBinary(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return platform::Json::parse(r.out)["results"];
  };
  auto paths = [](const platform::Json& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i["filepath"]);
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::string>;
  const auto all = run({});
  // The parentheses around the list keep the preprocessor from taking its commas as separators
  // between the macro's arguments.
  EXPECT_EQ(paths(all["hotspots"]["items"]), (V{"src/_vendor/six.py", "src/app.py", "tests/test_app.py"}));
  // The same key counts different things: files changed in the window for hotspots (3), files in
  // the tree for dead code (4, with old/legacy.py).
  EXPECT_EQ(all["hotspots"]["summary"]["tracked_files"], 3);
  EXPECT_EQ(all["dead_code"]["summary"]["tracked_files"], 4);

  // The first pattern removes src/_vendor/six.py and the second old/legacy.py. Two files remain in
  // each count, and dead_total falls to 0 because the only dead file was under old/.
  const auto noVendor = run({"--exclude", "**/_vendor/**", "--exclude=old/"});
  EXPECT_EQ(paths(noVendor["hotspots"]["items"]), (V{"src/app.py", "tests/test_app.py"}));
  EXPECT_EQ(noVendor["hotspots"]["summary"]["tracked_files"], 2);
  EXPECT_EQ(noVendor["complexity_churn"]["summary"]["files_considered"], 2);
  EXPECT_EQ(noVendor["dead_code"]["summary"]["tracked_files"], 2);
  EXPECT_EQ(noVendor["dead_code"]["summary"]["dead_total"], 0);

  // The one file kept was changed five days ago, so it is a hotspot and the dead code list is
  // empty.
  const auto onlyTests = run({"--include", "tests/**"});
  EXPECT_EQ(paths(onlyTests["hotspots"]["items"]), V{"tests/test_app.py"});
  EXPECT_EQ(paths(onlyTests["dead_code"]["items"]), V{});
  // An include and an exclude together: matched by one, by none of the other.
  const auto both = run({"--include", "src/", "--exclude", "six.py"});
  // src/ lets in both files below it. The exclude, a bare name without a slash, then matches
  // six.py two folders down.
  EXPECT_EQ(paths(both["hotspots"]["items"]), V{"src/app.py"});

  // A malformed pattern is refused as a wrong argument, not treated as one that matches nothing.
  const auto bad = RunBinary({"analyze", repo.Path(), "--exclude", "[oops"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_THAT(bad.err, StartsWith("Error: invalid argument \"[oops\" for \"--exclude\" flag: pattern \"[oops\" has an "
                                  "unclosed '['\n"));
}

TEST(PathPatterns, ExcludeVendoredLeavesOutWhatTheRepositoryMarks) {
  TestRepo repo;
  repo.CommitFiles({{".gitattributes",
                     "third_party/** linguist-vendored\n*.pb.go linguist-generated=true\ndocs/** "
                     "linguist-documentation\nthird_party/ours.js -linguist-vendored\n"},
                    {"app.js", "1"},
                    {"api.pb.go", "1"},
                    {"docs/site.js", "1"},
                    {"third_party/lib.js", "1"},
                    {"third_party/ours.js", "1"},
                    {"third_party/old.js", "1"}},
                   "feat: start", {}, 20);
  repo.Remove("third_party/old.js");  // gone now, but still in the window's history
  repo.Commit("chore: drop old", {}, 10);
  auto hotspots = [&](const std::vector<std::string>& flags) {
    std::vector<std::string> args{"analyze", repo.Path(), "--output=json"};
    args.insert(args.end(), flags.begin(), flags.end());
    const auto r = RunBinary(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto doc = platform::Json::parse(r.out);
    std::vector<std::string> out;
    for (const auto& i : doc["results"]["hotspots"]["items"]) out.push_back(i["filepath"]);
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::string>;
  // All six files have a default extension, so without the flag they are all listed, including the
  // removed old.js. The .gitattributes file changed too but has no listed extension.
  EXPECT_EQ(hotspots({}), (V{"api.pb.go", "app.js", "docs/site.js", "third_party/lib.js", "third_party/old.js",
                             "third_party/ours.js"}));
  EXPECT_EQ(hotspots({"--exclude-vendored"}), (V{"app.js", "third_party/ours.js"}));
}

// The calibrated profile leaves out vendored code by path, sweeps and release bumps and files gone
// since, and says so in every output; attributes that mark nothing are only news to whoever gave
// --exclude-vendored.
TEST(Scope, TheCalibratedProfileNamesWhatItLeavesOut) {
  TestRepo repo;
  repo.CommitFiles({{"app.py", "1\n"}, {"src/pip/_vendor/six.py", "1\n"}, {"gone.py", "1\n"}}, "feat: start", {}, 30);
  // It touches two files, far below the limit of fifty, so it counts as mechanical by its subject
  // alone.
  repo.CommitFiles({{"app.py", "2\n"}, {"src/pip/_vendor/six.py", "2\n"}}, "Bump for release", {}, 20);
  repo.Remove("gone.py");
  repo.Commit("chore: drop gone", {}, 10);
  auto run = [&](const std::vector<std::string>& flags) {
    std::vector<std::string> args{"analyze", repo.Path()};
    args.insert(args.end(), flags.begin(), flags.end());
    return RunBinary(args);
  };
  const auto json = run({"--profile", "calibrated", "--output=json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.err, "");
  const auto hotspots = platform::Json::parse(json.out)["results"]["hotspots"];
  // The one is the release bump. The first commit stays and keeps app.py in the list below; six.py
  // is dropped by its path and gone.py because it is no longer tracked.
  EXPECT_EQ(hotspots["summary"]["mechanical_commits_left_out"], 1);
  std::vector<std::string> listed;
  for (const auto& i : hotspots["items"]) listed.push_back(i["filepath"]);
  EXPECT_EQ(listed, std::vector<std::string>{"app.py"});
  // Beside the calibrated profile the flag is silent. By itself, in the next check, it warns, as
  // this repository has no .gitattributes.
  EXPECT_EQ(run({"--profile", "calibrated", "--exclude-vendored", "--output=json"}).err, "");
  EXPECT_THAT(run({"--exclude-vendored", "--output=json"}).err, HasSubstr("--exclude-vendored: the repository's"));

  // The patterns are cut after the fifth and their total given, so adding one to the profile
  // changes the number here. The word "commit" is singular because just one was left out.
  const std::string lines =
      "Left out: vendored and generated code: vendor/, third_party/, third-party/, node_modules/, _vendor/, \u2026 "
      "(21 patterns)\nLeft out: 1 mechanical commit (over 50 files or a release-bump subject) from hotspots, "
      "knowledge silos and temporal coupling\nLeft out: files no longer tracked, from every list\n";
  EXPECT_THAT(run({"--profile", "calibrated"}).out, HasSubstr(lines));
  EXPECT_THAT(run({"--profile", "calibrated", "--output=html"}).out,
              HasSubstr("<dt>Left out</dt><dd>files no longer tracked, from every list</dd>"));
  EXPECT_THAT(run({}).out, Not(HasSubstr("Left out")));
}

TEST(Scope, NamedInEveryOutputAndWarnedWhenItSelectsNothing) {
  TestRepo repo;
  // The removal below comes 20 days ago, so gone/old.py is known from the history but absent from
  // the tree, which the warnings have to tell apart.
  repo.CommitFiles({{"src/app.py", "1\n"}, {"src/util.py", "1\n"}, {"gone/old.py", "1\n"}}, "feat: start", {}, 50);
  repo.Remove("gone/old.py");
  repo.Commit("chore: drop gone", {}, 20);
  repo.CommitFiles({{"src/app.py", "2\n"}}, "fix: app", {}, 10);
  auto run = [&](const std::vector<std::string>& flags) {
    std::vector<std::string> args{"analyze", repo.Path()};
    args.insert(args.end(), flags.begin(), flags.end());
    return RunBinary(args);
  };
  // Uses every flag that narrows the run or changes how authors are named, so that a single run
  // shows all the scope lines. The helper below adds only the output format.
  const std::vector<std::string> scope{"--path",    "src",   "--include", "src/**", "--exclude", "*.min.js",
                                       "--exclude", "gone/", "--mailmap", "--ext",  "py",        "--exclude-vendored"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> flags = scope;
    flags.insert(flags.end(), more.begin(), more.end());
    return run(flags);
  };

  const auto json = with({"--output=json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  // Each scope flag is echoed in the options, so a reader of the JSON can tell what the numbers
  // cover.
  const auto options = platform::Json::parse(json.out)["options"];
  EXPECT_EQ(options["include"], std::vector<std::string>{"src/**"});
  EXPECT_EQ(options["exclude"], (std::vector<std::string>{"*.min.js", "gone/"}));
  EXPECT_EQ(options["exclude_vendored"], true);
  EXPECT_EQ(options["mailmap"], true);
  EXPECT_EQ(options["counts_by_extension"], true);
  EXPECT_EQ(options["paths"], std::vector<std::string>{"src"});
  // Each pattern is checked against what the run could read: under src, neither exclude matches
  // anything; nothing here is marked vendored.
  EXPECT_EQ(json.err,
            "Warning: --exclude \"*.min.js\" matches no file that is tracked or changed in the repository's history\n"
            "Warning: --exclude \"gone/\" matches no file that is tracked or changed in the repository's history\n"
            "Warning: --exclude-vendored: the repository's attributes mark no file linguist-vendored, "
            "linguist-generated or linguist-documentation, so nothing is left out\n");
  // Over the whole repository, gone/ matches a file since removed (its changes are left out) and
  // *.min.js still nothing; the window is named as it was read.
  EXPECT_EQ(run({"--exclude", "gone/", "--exclude", "*.min.js", "--period", "1", "--output=json"}).err,
            "Warning: --exclude \"*.min.js\" matches no file that is tracked or changed in the last 1 months\n");

  // The lines come in a fixed order, and the summary and the table print the same block. Both are
  // matched against this one text.
  const std::string lines =
      "Folders: src\nInclude: src/**\nExclude: *.min.js, gone/\nLeft out: what .gitattributes marks vendored, "
      "generated or documentation\nAuthors: as .mailmap names them\nFiles: .py in lists and file counts\n";
  // The closing bracket is the end of the header line, so the block must follow it directly and
  // end with an empty line.
  EXPECT_THAT(with({}).out, HasSubstr(")\n" + lines + "\n"));
  EXPECT_THAT(with({"--output=table"}).out, HasSubstr("\n" + lines + "\n"));
  const std::string page = with({"--output=html"}).out;
  // The page carries the same facts as pairs of label and value. For "Left out" only the label is
  // looked for.
  for (const std::string row :
       {"<dt>Folders</dt><dd>src</dd>", "<dt>Include</dt><dd>src/**</dd>", "<dt>Exclude</dt><dd>*.min.js, gone/</dd>",
        "<dt>Left out</dt>", "<dt>Authors</dt><dd>as .mailmap names them</dd>",
        "<dt>Files</dt><dd>.py in lists and file counts</dd>"}) {
    EXPECT_THAT(page, HasSubstr(row));
  }

  // Without scope flags: the options as they always were, the population in words, no warning.
  const auto plain = run({"--output=json"});
  EXPECT_EQ(plain.err, "");
  const auto plainDoc = platform::Json::parse(plain.out);
  std::vector<std::string> keys;
  // Parsed objects are walked in key order, so the expected list is alphabetical. It is the full
  // set: an option written without its flag having been given would fail here.
  for (const auto& [k, v] : plainDoc["options"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"cost_per_dev_day_cents", "file_extensions", "max_results", "period_end",
                                            "period_start"}));
  EXPECT_THAT(run({}).out, HasSubstr(")\nFiles: .php .js .ts .py .go .rb in lists; every extension in file "
                                     "counts\n\n"));

  // A folder where nothing is tracked any more is still read, and said so.
  const auto gone = run({"--path", "gone", "--output=json"});
  EXPECT_EQ(gone.exit_code, 0) << gone.err;
  EXPECT_EQ(gone.err,
            "Warning: folder \"gone\" (--path): nothing is tracked there now; only what changed there in the "
            "repository's history is read\n");
  // The two are the commit that added gone/old.py and the one that removed it. The fix to
  // src/app.py does not count.
  EXPECT_EQ(platform::Json::parse(gone.out)["results"]["hotspots"]["summary"]["total_commits"], 2);
}

TEST(Mailmap, OnePersonWithTwoNamesCountsOnce) {
  // Bob committed under two names and addresses; .mailmap says they are one person.
  TestRepo repo;
  // The name and address to show come first, the ones found in commits second. This commit touches
  // only .mailmap, so it adds nothing to the counts for cart.py.
  repo.CommitFiles({{".mailmap", "Bob <bob@new.example> Bob Smith <bob@old.example>\n"}}, "chore: mailmap",
                   {"Alice", "alice@example.com"}, 30);
  const testing::Author oldBob{"Bob Smith", "bob@old.example"}, newBob{"Bob", "bob@new.example"};
  int round = 0;
  // Two commits under each name, each with new contents so that the file really changes.
  for (const auto* who : {&oldBob, &oldBob, &newBob, &newBob}) {
    repo.CommitFiles({{"cart.py", std::to_string(++round)}}, "fix: cart", *who, 20 - round);
  }
  // Alice's is the fifth commit to cart.py. It keeps Bob's share below 100% even when his names
  // are joined.
  repo.CommitFiles({{"cart.py", "alice"}}, "fix: cart", {"Alice", "alice@example.com"}, 10);

  auto silos = [&](const std::vector<std::string>& flags) {
    std::vector<std::string> args{"analyze", repo.Path(), "--output=json"};
    args.insert(args.end(), flags.begin(), flags.end());
    const auto r = RunBinary(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return platform::Json::parse(r.out)["results"]["knowledge_silos"]["items"];
  };
  // Two names with two commits each out of five: no one holds 70%.
  EXPECT_TRUE(silos({}).empty()) << silos({}).dump();
  // One person with four out of five.
  const auto mapped = silos({"--mailmap"});
  // Joined, Bob holds 4 of 5 commits, or 80%, past the 70% mark. Apart, his two names hold 2 of 5
  // each, or 40%, and no silo is found.
  ASSERT_EQ(mapped.size(), 1u) << mapped.dump();
  EXPECT_EQ(mapped[0]["filepath"], "cart.py");
  EXPECT_EQ(mapped[0]["main_contributor"], "Bob");
  EXPECT_EQ(mapped[0]["main_contributor_commits"], 4);
}

TEST(Folders, ParsedFromTheFlag) {
  using V = std::vector<std::string>;
  // The values of repeated --path flags with the folders they must come down to. An empty result
  // means no limit, which is what "." gives even next to another folder. A star is an ordinary
  // character here, unlike in --include and --exclude.
  const std::vector<std::pair<V, V>> good = {
      {{"svc/api"}, {"svc/api"}},
      {{"./svc//api/", "svc/./api"}, {"svc/api"}},  // the same folder, written three ways
      {{"lib", "svc"}, {"lib", "svc"}},
      {{"svc", "."}, {}},  // the whole repository includes the rest
      {{"we*rd"}, {"we*rd"}},
  };
  for (const auto& [flags, want] : good) {
    auto got = parseFolders(flags);
    ASSERT_TRUE(got.has_value()) << flags.front() << ": " << got.error().Message();
    EXPECT_EQ(*got, want) << flags.front();
  }
  // In "svc/../../x" the first step up returns to the top and the second leaves the repository, so
  // it is refused like "../other". Looking only at the start of the path would miss it.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"", "no folder given (use . for the whole repository)"},
      {"/srv/repo/svc", "a folder of the repository, relative to its top, is expected"},
      {"../other", "a folder inside the repository is expected"},
      {"svc/../../x", "a folder inside the repository is expected"},
  };
  for (const auto& [flag, why] : bad) {
    // The bad value comes second, after a good one, so one wrong folder fails the whole flag and
    // the message names that folder.
    auto got = parseFolders({"svc", flag});
    ASSERT_FALSE(got.has_value()) << flag;
    EXPECT_EQ(got.error().Message(), "invalid argument \"" + flag + "\" for \"--path\" flag: " + why);
  }
}

// A history in which one merge brings changes into svc/api and another only changes elsewhere
// while svc/api moved on beside it: git's path-limited listing shows both merges; only the first
// belongs to the folder.
TEST(Folders, EveryAnalysisReadsTheCommitsAndFilesUnderThem) {
  TestRepo repo;
  const testing::Author bob{"Bob", "bob@example.com"}, carol{"Carol", "carol@example.com"};
  // These files start outside the window, so only what is changed later counts as active. The
  // folders we*rd and weird differ just enough that the first name, read as a pattern, would match
  // both.
  repo.CommitFiles({{"svc/api/a.py", "1\n"},
                    {"svc/api/b.py", "1\n"},
                    {"svc/api/legacy.py", "1\n"},
                    {"lib/util.py", "1\n"},
                    {"we*rd/x.py", "1\n"},
                    {"weird/y.py", "1\n"}},
                   "feat: start", {}, 400);
  repo.CommitFiles({{"svc/api/a.py", "2\n"}, {"svc/api/b.py", "2\n"}}, "fix: api", {}, 30);
  // The branch leaves main after the first api fix. Main then changes svc/api again while the
  // branch does not touch that folder, so the merge at day 15 brings nothing into it.
  repo.Git({"checkout", "-q", "-b", "feature"});
  repo.CommitFiles({{"lib/util.py", "2\n"}, {"we*rd/x.py", "2\n"}, {"weird/y.py", "2\n"}}, "feat: util", bob, 25);
  repo.Git({"checkout", "-q", "main"});
  repo.CommitFiles({{"svc/api/a.py", "3\n"}, {"svc/api/b.py", "3\n"}}, "fix: api again", {}, 20);
  repo.Merge("feature", "Merge branch 'feature'", carol, 15);
  // The opposite case: this branch changes svc/api/b.py, so its merge does bring something into
  // the folder.
  repo.Git({"checkout", "-q", "-b", "api-work"});
  repo.CommitFiles({{"svc/api/b.py", "4\n"}}, "feat: api b", bob, 12);
  repo.Git({"checkout", "-q", "main"});
  repo.Merge("api-work", "Merge branch 'api-work'", carol, 10);
  // The trailer after the empty line marks a commit as made with an AI tool. One such commit lies
  // in lib and the next in svc/api, so the folder must report 1 and the whole repository 2.
  repo.CommitFiles({{"lib/util.py", "3\n"}}, "chore: util\n\nCo-authored-by: Claude <noreply@anthropic.com>", {}, 5);
  repo.CommitFiles({{"svc/api/a.py", "4\n"}}, "feat: api c\n\nCo-authored-by: Claude <noreply@anthropic.com>", {}, 4);

  using Env = std::vector<std::pair<std::string, std::string>>;
  auto run = [&](const std::vector<std::string>& flags, const Env& env = {}) {
    std::vector<std::string> args{"analyze", repo.Path(), "--output=json"};
    args.insert(args.end(), flags.begin(), flags.end());
    const auto r = RunBinary(args, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  };
  auto paths = [](const platform::Json& items, const char* key = "filepath") {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i[key]);
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::string>;
  const std::string json = run({"--path", "svc/api"});
  const auto doc = platform::Json::parse(json);
  const auto& res = doc["results"];
  EXPECT_EQ(doc["options"]["paths"], (V{"svc/api"}));
  // fix: api, fix: api again, the api-work merge, feat: api b, feat: api c.
  EXPECT_EQ(res["hotspots"]["summary"]["total_commits"], 5);
  EXPECT_EQ(paths(res["hotspots"]["items"]), (V{"svc/api/a.py", "svc/api/b.py"}));
  // Which file comes first does not matter: a.py and b.py each changed in three commits of the
  // window.
  EXPECT_EQ(res["hotspots"]["items"][0]["churn_count"], 3);
  EXPECT_EQ(res["velocity_trend"]["summary"]["total_commits"], 5);
  EXPECT_EQ(res["ai_governance"]["summary"]["total_commits"], 5);
  EXPECT_EQ(res["ai_governance"]["summary"]["ai_commits"], 1);
  EXPECT_EQ(res["merge_discipline"]["summary"]["total_merges"], 1);
  // The merge is judged by everything it brought in.
  EXPECT_EQ(res["merge_discipline"]["summary"]["avg_commits_per_merge"], 2.0);
  EXPECT_EQ(res["dead_code"]["summary"]["tracked_files"], 3);
  EXPECT_EQ(paths(res["dead_code"]["items"]), V{"svc/api/legacy.py"});
  // One fewer than the five commits above, because the api-work merge is not counted for coupling.
  // Both api fixes changed a.py and b.py together, which makes the single pair below.
  EXPECT_EQ(res["temporal_coupling"]["summary"]["commits_analyzed"], 4);
  ASSERT_EQ(res["temporal_coupling"]["items"].size(), 1u);
  EXPECT_EQ(res["temporal_coupling"]["items"][0]["file_a"], "svc/api/a.py");
  EXPECT_EQ(res["knowledge_silos"]["summary"]["files_analyzed"], 2);

  // The whole repository, for contrast: eight commits and both merges.
  const auto whole = platform::Json::parse(run({}))["results"];
  // Eight are the two api fixes, feat: util, feat: api b, the two merges, chore: util and feat:
  // api c. The first commit is 400 days old and falls outside.
  EXPECT_EQ(whole["hotspots"]["summary"]["total_commits"], 8);
  EXPECT_EQ(whole["merge_discipline"]["summary"]["total_merges"], 2);
  EXPECT_EQ(whole["ai_governance"]["summary"]["ai_commits"], 2);

  // One report however the folder is written; the same through git's per-item queries; "." is no limit.
  EXPECT_EQ(withoutTimes(run({"--path=./svc/api/"})), withoutTimes(json));
  // The variable makes the run put its questions to git item by item. That is another route to the
  // same facts, so the two documents must agree in everything but the times.
  EXPECT_EQ(withoutTimes(run({"--path", "svc/api"}, {{"KESTROVA_PER_ITEM_QUERIES", "1"}})), withoutTimes(json));
  EXPECT_EQ(withoutTimes(run({"--path", "."})), withoutTimes(run({})));
  // Two folders, and a folder name read literally, never as a pattern.
  // feat: util and the merge that brought it in changed we*rd too.
  const auto two = platform::Json::parse(run({"--path", "svc/api", "--path", "we*rd"}))["results"];
  // Five from svc/api, plus feat: util and its merge, make seven. The eighth commit, chore: util,
  // touches only lib.
  EXPECT_EQ(two["hotspots"]["summary"]["total_commits"], 7);
  const auto literal = platform::Json::parse(run({"--path", "we*rd"}))["results"];
  // weird/y.py changed in the same commit as we*rd/x.py, so its absence proves that the star was
  // not expanded.
  EXPECT_EQ(paths(literal["hotspots"]["items"]), V{"we*rd/x.py"});

  const auto summary = RunBinary({"analyze", repo.Path(), "--path", "svc/api", "--path", "lib"});
  EXPECT_THAT(summary.out, HasSubstr("\nFolders: svc/api, lib\nFiles: "));

  // A folder with nothing in it, now or in the window, is named rather than reported as zeros; a
  // prefix of a folder's name is no folder.
  for (const std::string typo : {"svc/apii", "svc/ap"}) {
    // A good folder next to the mistyped one does not save the run. The period is given so that
    // the message can be seen to name the window that was really read.
    const auto r = RunBinary({"analyze", repo.Path(), "--path", "svc/api", "--path", typo, "--period", "6"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith("Error: folder \"" + typo +
                                  "\" (--path): nothing is tracked there, and nothing there changed in the last 6 "
                                  "months\n"));
  }
}

TEST(FailOn, ExitsWithThreeOnceASectionReachesTheLevelAfterTheOutput) {
  // One author owning three files, three commits each: three knowledge silos, a warning.
  TestRepo repo;
  // The contents change with each round, so each commit touches all three files.
  for (int i = 0; i < 3; ++i) {
    repo.CommitFiles({{"a.py", std::to_string(i)}, {"b.py", std::to_string(i)}, {"c.py", std::to_string(i)}},
                     "fix: round " + std::to_string(i), {}, 9 - i);
  }
  const auto plain = RunBinary({"analyze", repo.Path(), "--output=json"});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;

  const auto warning = RunBinary({"analyze", repo.Path(), "--output=json", "--fail-on=warning"});
  // The constant is the status that the help text below lists as 3. It is distinct from 1, so a
  // script can tell a gate that was reached from a run that failed.
  EXPECT_EQ(warning.exit_code, kExitGateReached);
  EXPECT_EQ(withoutTimes(warning.out), withoutTimes(plain.out));  // written in full first
  EXPECT_EQ(warning.err, "fail-on warning: reached by Knowledge silos (warning)\n");

  // The silos are only a warning, below the level asked for, so the run ends with 0 and says
  // nothing.
  const auto critical = RunBinary({"analyze", repo.Path(), "--output=json", "--fail-on", "critical"});
  EXPECT_EQ(critical.exit_code, 0) << critical.err;
  EXPECT_EQ(withoutTimes(critical.out), withoutTimes(plain.out));
  EXPECT_EQ(critical.err, "");

  // The page goes to its file before the gate is told.
  TempDir d;
  const auto page = RunBinary(
      {"analyze", repo.Path(), "--output=html", "--output-file=" + d.Path() + "/r.html", "--fail-on=warning"});
  EXPECT_EQ(page.exit_code, kExitGateReached);
  // The order of the two lines shows that the file was finished before the gate was judged.
  EXPECT_EQ(page.err,
            "HTML report written to " + d.Path() + "/r.html\nfail-on warning: reached by Knowledge silos (warning)\n");
  EXPECT_THAT(ReadFile(d.Path() + "/r.html"), StartsWith("<!DOCTYPE html>"));

  // Every status is in the help of both commands.
  for (const std::string command : {"analyze", "report"}) {
    // EndsWith pins the table as the last thing in the help of both commands, although only one of
    // these two has the --fail-on it mentions.
    EXPECT_THAT(RunBinary({command, "--help"}).out,
                ::testing::EndsWith("\n\nExit status:\n"
                                    "  0         success (a report queued for later included)\n"
                                    "  1         the run failed\n"
                                    "  3         analyze or review --fail-on reached (the output was written in full)\n"
                                    "  130, 143  interrupted by SIGINT or SIGTERM\n"));
  }

  // An unknown level is refused while the flags are read, so no report is printed first.
  const auto typo = RunBinary({"analyze", repo.Path(), "--fail-on=high"});
  EXPECT_EQ(typo.exit_code, 1);
  EXPECT_EQ(typo.out, "");
  EXPECT_THAT(typo.err,
              StartsWith("Error: invalid argument \"high\" for \"--fail-on\" flag: expected critical or warning\n"));
}

// A path the run cannot read is refused in words that say why, by analyze and report alike, before
// anything is printed on standard output.
TEST(AnalyzeCommandErrors, EmptyRepositoryBareRepositoryAndFolderInsideOne) {
  TestRepo empty;
  TestRepo repo;
  repo.CommitFiles({{"lib/deep/a.rb", "1\n"}}, "add a");
  // The messages repeat the path as it was typed but name the repository's top with symbolic links
  // resolved. A temporary folder may itself be reached through a link, so the plain path could
  // differ from what is printed.
  const std::string top = std::filesystem::canonical(repo.Path()).string();
  TempDir home;
  TempDir scratch;
  const std::string bare = scratch.Path() + "/bare.git";
  testing::Run({"git", "clone", "-q", "--bare", repo.Path(), bare});
  struct Case {
    std::string path;
    std::string message;
  };
  // The inner folders show how the suggested --path is made: the part below the top, without a
  // slash at its end, so "/lib/" becomes "lib".
  const std::vector<Case> cases = {
      {empty.Path(), empty.Path() + ": no commits yet"},
      {bare,
       bare + ": a bare repository has no work tree to analyse; analyse a clone of it (git clone \"" + bare + "\")"},
      {repo.Path() + "/lib/deep", repo.Path() + "/lib/deep is inside the git repository " + top + ": analyse " + top +
                                      ", or limit the run with --path lib/deep"},
      {repo.Path() + "/lib/", repo.Path() + "/lib/ is inside the git repository " + top + ": analyse " + top +
                                  ", or limit the run with --path lib"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"analyze", c.path, "--output=json"}, {"report", c.path, "--dry-run"}}) {
      const auto r = RunBinary(args, {{"HOME", home.Path()}, {"KESTROVA_CONFIG", ""}, {"KESTROVA_HUB_URL", ""}});
      EXPECT_EQ(r.exit_code, 1) << args[0] << " " << c.path;
      EXPECT_EQ(r.out, "") << args[0] << " " << c.path;
      // A substring is enough because report may write other lines to standard error around the
      // two looked for.
      EXPECT_THAT(r.err, HasSubstr("Error: " + c.message + "\nerror: " + c.message + "\n")) << args[0];
    }
  }
}

// A partial clone leaves objects on its server; kestrova never fetches, so where git needs one (the
// contents of a file renamed with changes, to tell the rename) the run fails, and says what to do.
TEST(AnalyzeCommandErrors, APartialCloneSaysWhatToDo) {
  TestRepo server;
  std::string lines;
  // The file is long so that one added line leaves it nearly the same: 30 of 31 lines match and
  // git still sees a rename.
  for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + " of a file long enough to be renamed\n";
  server.CommitFiles({{"a.go", lines}}, "one", {}, 20);
  // Git recognises an unchanged file under a new name by its object id alone. The extra line added
  // with the rename forces it to compare contents, and the old contents are what the clone lacks.
  server.Git({"mv", "a.go", "b.go"});
  server.CommitFiles({{"b.go", lines + "one more\n"}}, "renamed with a change", {}, 10);
  // Without this setting the serving repository does not honour the filter, and the clone would be
  // complete.
  server.Git({"config", "uploadpack.allowFilter", "true"});
  TempDir scratch;
  const std::string clone = scratch.Path() + "/partial";
  const auto cloned = testing::Run({"git", "clone", "-q", "--filter=blob:none", "file://" + server.Path(), clone});
  ASSERT_EQ(cloned.exit_code, 0) << cloned.err;
  TempDir home;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"analyze", clone, "-q"}, {"report", clone, "--dry-run"}}) {
    const auto r = RunBinary(args, {{"HOME", home.Path()}, {"KESTROVA_CONFIG", ""}, {"KESTROVA_HUB_URL", ""}});
    EXPECT_EQ(r.exit_code, 1) << args[0];
    // The advice is followed by the git command that failed, so the original cause stays readable.
    EXPECT_THAT(r.err, HasSubstr("Error: " + clone +
                                 " is a partial clone: git needs objects it left on its server, and kestrova never "
                                 "fetches; analyse a full clone (git clone without --filter): git [log "))
        << args[0];
  }
}

TEST(AnalyzeCommandErrors, NotARepository) {
  TempDir d;
  // An empty temporary folder without .git is recognised before any analysis starts, so the
  // message is the command's own and not one from git.
  auto r = RunBinary({"analyze", d.Path()});
  EXPECT_EQ(r.exit_code, 1);
  std::string msg = d.Path() + " is not a git repository";
  EXPECT_EQ(r.err, "Error: " + msg + "\nerror: " + msg + "\n");
  EXPECT_EQ(r.out, "");
}

TEST(Summary, ItemLinesSayCappedOnlyWhenTheCapCutTheList) {
  // Three .go files changed (notes.txt and README.md count only in tracked_files), one author
  // owning two of them, two merges (one merge-discipline record).
  TestRepo repo;
  // Dead since before the window: one .go file the list can show, two more files it counts.
  repo.CommitFiles({{"old.go", "1"}, {"old.txt", "1"}, {"old.md", "1"}}, "old", {}, 400);
  // Taken down by one after each commit, so the history runs forward a day at a time from 40 days
  // ago.
  double day = 40;
  for (int i = 0; i < 3; ++i) {
    repo.CommitFiles({{"a.go", std::to_string(i)}, {"notes.txt", std::to_string(i)}}, "change a", {}, day--);
  }
  for (int i = 0; i < 3; ++i) repo.CommitFiles({{"b.go", std::to_string(i)}}, "change b", {}, day--);
  // A single commit is too little to make c.go a knowledge silo, so that list holds just a.go and
  // b.go, with three commits each.
  repo.CommitFiles({{"c.go", "1"}, {"README.md", "1"}}, "change c", {}, day--);
  for (const std::string branch : {"one", "two"}) {
    repo.Git({"checkout", "-q", "-b", branch}, day);
    // No file is changed on the branches. They exist to be merged and add nothing to the lists of
    // files.
    repo.Commit("work on " + branch, {}, day--);
    repo.Git({"checkout", "-q", "main"}, day);
    repo.Merge(branch, "Merge " + branch, {}, day--);
  }
  struct Case {
    const char* cap;
    std::vector<std::string> lines;
  };
  // A cap equal to the number of entries is not reported: with 3, hotspots reads "3 items", with 1
  // it reads "1/3 items". A cap of 0 means no limit. Merge discipline is one record, so no cap
  // here shortens it.
  const Case cases[] = {
      // Three files listed, five changed: the list holds every file it can show.
      {"3",
       {"hotspots \u00b7 [0-9]+ms \u00b7 3 items\n", "knowledge_silos \u00b7 [0-9]+ms \u00b7 2 items\n",
        "merge_discipline \u00b7 [0-9]+ms \u00b7 1 items\n", "complexity_churn \u00b7 [0-9]+ms \u00b7 3 items\n"}},
      {"1",
       {"hotspots \u00b7 [0-9]+ms \u00b7 1/3 items \\(capped by --max-results\\)\n",
        "knowledge_silos \u00b7 [0-9]+ms \u00b7 1/2 items \\(capped by --max-results\\)\n",
        "merge_discipline \u00b7 [0-9]+ms \u00b7 1 items\n",
        "complexity_churn \u00b7 [0-9]+ms \u00b7 1/3 items \\(capped by --max-results\\)\n",
        // One dead file to show among three dead: the cap of 1 cut nothing.
        "dead_code \u00b7 [0-9]+ms \u00b7 1 items\n"}},
      {"0",
       {"hotspots \u00b7 [0-9]+ms \u00b7 3 items\n", "knowledge_silos \u00b7 [0-9]+ms \u00b7 2 items\n",
        "merge_discipline \u00b7 [0-9]+ms \u00b7 1 items\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    auto r = RunBinary({"analyze", repo.Path(), "--max-results", c.cap});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The newline in front ties the name to the start of a line, and the pattern allows for
    // whatever time the section took.
    for (const std::string& line : c.lines) EXPECT_THAT(r.out, ::testing::ContainsRegex("\n" + line)) << r.out;
  }
}

TEST(Summary, HeadlinesCapsAndValueForms) {
  analyzer::Report rep;
  // Twelve entries out of forty found, so the headline must read 12/40.
  analyzer::Result hot{"hotspots", std::vector<analyzer::HotspotItem>(12), {{"tracked_files", int64_t{40}}}, 41};
  hot.Found = 40;
  // A single record in place of a list counts as one item. The values cover whole numbers, a
  // negative one, a fraction, a word and a number small enough to be written with an exponent.
  analyzer::Result merges{"merge_discipline",
                          analyzer::MergeDisciplineItem{},
                          {{"total_merges", int64_t{30}},
                           {"avg_commits_per_merge", 2.5},
                           {"discipline_signal", std::string("weak")},
                           {"self_merge_ratio", 1e-05},
                           {"self_merges", int64_t{-3}}},
                          7};
  // Large fractions switch to an exponent as well: 1234567.0 is printed as 1.234567e+06, while 7.9
  // stays as it is.
  analyzer::Result ai{"ai_governance", analyzer::AIGovernanceItem{}, {{"total_commits", 7.9}, {"big", 1234567.0}}, 0};
  analyzer::Result vel{"velocity_trend", std::vector<analyzer::VelocityTrendItem>(1), {}, 3};
  rep.Results = {{"hotspots", hot}, {"merge_discipline", merges}, {"ai_governance", ai}, {"velocity_trend", vel}};

  // The sections come in the summary's own order, which is neither alphabetical nor the order they
  // were added in. Within a section the keys are sorted.
  std::string s = renderSummary("./shop", 6, rep);
  EXPECT_EQ(s,
            "Kestrova \u00b7 analyzing ./shop over the last 6 months\n\n"
            "hotspots \u00b7 41ms \u00b7 12/40 items (capped by --max-results)\n"
            "  tracked_files: 40\n"
            "velocity_trend \u00b7 3ms \u00b7 1 items\n"
            "merge_discipline \u00b7 7ms \u00b7 1 items\n"
            "  avg_commits_per_merge: 2.5\n"
            "  discipline_signal: weak\n"
            "  self_merge_ratio: 1e-05\n"
            "  self_merges: -3\n"
            "  total_merges: 30\n"
            "ai_governance \u00b7 0ms \u00b7 1 items\n"
            "  big: 1.234567e+06\n"
            "  total_commits: 7.9\n");

  // A period of 0 is described as twelve months here, and a report without results still ends its
  // header with an empty line.
  EXPECT_EQ(renderSummary(".", 0, analyzer::Report{}), "Kestrova \u00b7 analyzing . over the last 12 months\n\n");
  // A total written as a word caps nothing.
  analyzer::Report worded;
  // Found is left unset, so the only total around is the word "12". It must not turn three items
  // into "3/12".
  worded.Results["hotspots"] = {
      "hotspots", std::vector<analyzer::HotspotItem>(3), {{"tracked_files", std::string("12")}}, 0};
  EXPECT_THAT(renderSummary(".", 0, worded), ::testing::HasSubstr("\nhotspots \u00b7 0ms \u00b7 3 items\n"));
}

// A standard run whose tracked code files are mostly outside its default extension list says so,
// with the --ext that covers the code present (most files first, ties by name); under --path it
// counts the files there. An --ext given, or the calibrated profile, is a choice made: no warning.
TEST(Scope, WarnsWhenMostCodeIsOutsideTheExtensionList) {
  TestRepo repo;
  std::map<std::string, std::string> files;
  // Five .c and five .H files tie in number, so the suggestion orders them by name. The capital H
  // must come out as h.
  for (int i = 0; i < 5; ++i) {
    files["src/f" + std::to_string(i) + ".c"] = "x\n";
    files["src/f" + std::to_string(i) + ".H"] = "x\n";  // an extension in any case
  }
  // Two more code files, one of them (.py) in the default list. The other three are not counted as
  // code, which gives 12 code files with 11 outside the list.
  for (const char* f : {"lib/a.py", "lib/b.cc", "README.md", "Makefile", "docs/x.txt"}) files[f] = "x\n";
  repo.CommitFiles(files, "feat: start", {}, 10);
  const std::string list = "outside the extension list (.php, .js, .ts, .py, .go, .rb)";
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  };
  const std::vector<Case> cases{
      {{}, "Warning: 11 of 12 tracked code files are " + list + "; --ext c,h,cc,py covers them\n"},
      {{"--path", "src"}, "Warning: 10 of 10 tracked code files are " + list + "; --ext c,h covers them\n"},
      {{"--path", "lib"}, ""},  // one of two: not most
      {{"--ext", "c,h"}, ""},
      {{"--ext", "php,js,ts,py,go,rb"}, ""},
      {{"--ext", "*"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"analyze", repo.Path(), "-q", "--output", "json"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const auto r = RunBinary(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Compared in full, so the cases that expect nothing also prove that no other warning appears.
    EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.flags);
    // Standard error only: the report is the same as without the warning.
    EXPECT_EQ(r.out.find("outside the extension list"), std::string::npos);
  }
  const auto calibrated = RunBinary({"analyze", repo.Path(), "-q", "--output", "json", "--profile", "calibrated"});
  ASSERT_EQ(calibrated.exit_code, 0) << calibrated.err;
  // Looks for the absence of this one warning only, as the calibrated profile may have other
  // things to say.
  EXPECT_EQ(calibrated.err.find("outside the extension list"), std::string::npos) << calibrated.err;
}

}  // namespace
}  // namespace kestrova::cli
