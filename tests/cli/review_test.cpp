// kestrova review: the findings of a change (the merge base of --base to HEAD) read against the
// history before it, their levels, --fail-on, every output and the errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "platform/json.h"
#include "support/repo.h"
#include "support/validate.h"

namespace kestrova::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::RunBinary;
using testing::RunResult;
using testing::TempDir;
using testing::TestRepo;

// Bob commits nothing to main before the branches are cut, so in every change he is an author new
// to the files' history.
const testing::Author kAlice{"Alice", "alice@example.com"};
const testing::Author kDave{"Dave", "dave@example.com"};
const testing::Author kCarol{"Carol", "carol@example.com"};
const testing::Author kBob{"Bob", "bob@example.com"};

// A name that would be a tag, a link and a mention in a comment were it not escaped.
const std::string kHostile = "x<img src=1>[a](http:evil)@bob.py";

// main: hot.py changed 22 times by two authors (a critical hotspot), partner.py with it in 18 of
// them; silo.py only by Carol; quiet.py twice; dormant.py not since long before the window.
// Branches off main, each one commit by Bob:
//   risky:   hot.py without partner.py, silo.py, dormant.py, and two new files;
//   asleep:  dormant.py alone;
//   calm:    quiet.py alone;
//   together: hot.py with partner.py.
class Review : public ::testing::Test {
 protected:
  // Runs once for the suite, and all tests share the repository. The order matters: main's history
  // must be complete before the branches are cut, and the last commit must come after them. Tests
  // rely on main being checked out between runs.
  static void SetUpTestSuite() {
    repo_ = new TestRepo();
    TestRepo& r = *repo_;
    r.CommitFiles({{"dormant.py", "old\n"}, {"quiet.py", "0\n"}}, "feat: start", kAlice, 600);
    for (int i = 0; i < 22; ++i) {
      r.Write("hot.py", std::to_string(i) + "\n");
      // Sharing 18 of hot.py's 22 commits gives 81.8 %, the 82 % that the messages are expected to
      // show. Even and odd turns give Alice and Dave 11 commits each, so hot.py belongs to neither
      // alone.
      if (i < 18) r.Write("partner.py", std::to_string(i) + "\n");
      r.Commit("feat: hot " + std::to_string(i), i % 2 == 0 ? kAlice : kDave, 100 - i);
    }
    for (int i = 0; i < 4; ++i) r.CommitFiles({{"silo.py", std::to_string(i) + "\n"}}, "feat: silo", kCarol, 60 - i);
    r.CommitFiles({{"quiet.py", "1\n"}}, "feat: quiet", kDave, 40);
    // Starts from main by name and returns to it, so the branches do not stack and each differs
    // from the merge base by a single commit.
    const auto branch = [&](const std::string& name, const std::map<std::string, std::string>& files) {
      r.Git({"checkout", "-q", "-b", name, "main"});
      r.CommitFiles(files, "feat: " + name, kBob, 2);
      r.Git({"checkout", "-q", "main"});
    };
    branch("risky", {{"hot.py", "change\n"},
                     {"silo.py", "change\n"},
                     {"dormant.py", "change\n"},
                     {"new.py", "new\n"},
                     {kHostile, "new\n"}});
    branch("asleep", {{"dormant.py", "change\n"}});
    branch("calm", {{"quiet.py", "change\n"}});
    branch("together", {{"hot.py", "both\n"}, {"partner.py", "both\n"}});
    // A rename keeps its history: hot.py's, under its old name.
    r.Git({"checkout", "-q", "-b", "moved", "main"});
    // partner.py stays untouched, so the rename alone must raise both the hotspot and the coupled
    // file left out, under the new name.
    r.Git({"mv", "hot.py", "renamed.py"});
    r.Commit("refactor: rename", kBob, 2);
    r.Git({"checkout", "-q", "main"});
    // main moves on after the branches: the merge base, not main's tip, is what the change is read against.
    r.CommitFiles({{"partner.py", "later\n"}}, "feat: later", kAlice, 1);
  }
  static void TearDownTestSuite() {
    delete repo_;
    repo_ = nullptr;
  }

  // Runs the binary with the branch checked out, because the change ends at HEAD, then goes back
  // to main for the next caller. The exit code is left unchecked, since some callers expect 3. TZ
  // is fixed so that printed dates can be compared with ones computed in UTC.
  static RunResult review(const std::string& branch, std::vector<std::string> args) {
    repo_->Git({"checkout", "-q", branch});
    args.insert(args.begin(), {"review", repo_->Path(), "--base", "main", "--no-cache"});
    RunResult r = RunBinary(args, {{"TZ", "UTC"}});
    repo_->Git({"checkout", "-q", "main"});
    return r;
  }

  // Uses EXPECT because GoogleTest's ASSERT macros work only in functions that return void.
  static platform::Json findings(const std::string& branch) {
    const RunResult r = review(branch, {"--output", "json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return platform::Json::parse(r.out)["findings"];
  }

  // Static because SetUpTestSuite runs before any test object exists.
  static TestRepo* repo_;
};
TestRepo* Review::repo_ = nullptr;

// Each finding of the risky change, at its level, most severe first; and what the others find.
TEST_F(Review, EachFindingAtItsLevel) {
  // `other` is the partner or the owner that a finding names, or empty where it names neither.
  struct Want {
    std::string kind, level, file, other;
  };
  // The order is part of the check: findings are compared by index, from critical down to info.
  // hot.py appears twice, once for its missing partner and once as a hotspot.
  const std::vector<Want> want = {
      {"coupled-file-left-out", "critical", "hot.py", "partner.py"},
      {"silo-of-another-author", "warning", "silo.py", "Carol"},
      {"hotspot", "warning", "hot.py", ""},
      {"dormant-file", "info", "dormant.py", ""},
      {"new-file", "info", "new.py", ""},
      {"new-file", "info", kHostile, ""},
  };
  const platform::Json got = findings("risky");
  ASSERT_EQ(got.size(), want.size()) << got.dump(2);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i]["kind"], want[i].kind) << i;
    EXPECT_EQ(got[i]["level"], want[i].level) << i;
    EXPECT_EQ(got[i]["file"], want[i].file) << i;
    // Falls back from partner to owner to the empty string, so a hotspot, dormant or new-file
    // finding that named either would fail here.
    EXPECT_EQ(got[i].value("partner", got[i].value("owner", "")), want[i].other) << i;
  }
  EXPECT_THAT(got[0]["message"].get<std::string>(), HasSubstr("changes with partner.py in 82 % of commits"));

  const platform::Json moved = findings("moved");
  ASSERT_EQ(moved.size(), 2u) << moved.dump(2);
  EXPECT_EQ(moved[0]["kind"], "coupled-file-left-out");
  EXPECT_EQ(moved[0]["file"], "renamed.py");
  EXPECT_EQ(moved[1]["kind"], "hotspot");

  // Changed with its partner, each hotspot is a warning of its own and nothing more.
  const platform::Json together = findings("together");
  ASSERT_EQ(together.size(), 2u) << together.dump(2);
  for (const platform::Json& f : together) EXPECT_EQ(f["kind"], "hotspot") << f.dump();

  const RunResult summary = review("risky", {});
  EXPECT_EQ(summary.exit_code, 0) << summary.err;
  // Files are counted, not findings: the six findings fall on five files.
  EXPECT_THAT(summary.out, HasSubstr("5 files changed since"));
  EXPECT_THAT(summary.out, HasSubstr("(1 commit by Bob)"));
  // The level fills a column of ten characters: critical is followed by two spaces here, and info
  // by six in the dormant.py line checked further down.
  EXPECT_THAT(summary.out, HasSubstr("critical  hot.py: changes with `partner.py` in 82 % of commits"));
  EXPECT_THAT(summary.out, HasSubstr("a knowledge silo of Carol (100 % of its commits)"));
}

// --fail-on fails on what the change does, never on bringing a dormant file back.
TEST_F(Review, FailOnCountsWhatTheChangeDoes) {
  // Exit code 3 means that the --fail-on level was reached, which sets it apart from the 1 that
  // bad arguments give.
  struct Case {
    std::string branch, level;
    int exit;
  };
  // asleep has only an info finding, below the warning level. together has two warnings, so it
  // passes at critical and fails at warning. risky holds a critical finding and fails at both.
  const Case cases[] = {
      {"asleep", "warning", 0},    {"risky", "warning", 3},    {"risky", "critical", 3},
      {"together", "critical", 0}, {"together", "warning", 3},
  };
  for (const Case& c : cases) {
    const RunResult r = review(c.branch, {"--fail-on", c.level});
    EXPECT_EQ(r.exit_code, c.exit) << c.branch << " " << c.level << ": " << r.err;
    if (c.exit == 3) {
      EXPECT_THAT(r.err, HasSubstr("fail-on " + c.level + ": reached by hot.py")) << c.branch;
    } else {
      EXPECT_EQ(r.err, "") << c.branch;
    }
  }
  // Dated by its last change before the change's base, 600 days ago, not by the change itself.
  const RunResult asleep = review("asleep", {});
  const std::time_t then = std::time(nullptr) - 600 * 86400;
  // Ten characters for YYYY-MM-DD and one for the terminating null.
  char date[11];
  std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&then));
  EXPECT_THAT(asleep.out, HasSubstr("info      dormant.py: dormant before the change (last changed " +
                                    std::string(date) + "), brought back"));
}

// quiet.py has two commits on main, one by Alice and one by Dave, the later 40 days old, so it is
// no hotspot, silo or dormant file. The whole output is compared, so any extra line fails the
// test.
TEST_F(Review, NothingToSayIsOneLine) {
  const RunResult r = review("calm", {});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "No risk found in the change: 1 file changed, none a hotspot, a silo of another author or with a coupled "
            "file left out.\n");
}

TEST_F(Review, JsonHoldsToItsSchemaAndSarifToGitHubsRules) {
  TempDir dir;
  const RunResult json = review("risky", {"--output", "json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  testing::WriteFile(dir.Path() + "/review.json", json.out);
  const RunResult schema =
      testing::Validate({"schema", testing::SourcePath("docs/review.schema.json"), dir.Path() + "/review.json"});
  EXPECT_EQ(schema.exit_code, 0) << schema.err;
  const platform::Json doc = platform::Json::parse(json.out);
  // merge-base prints 40 hex digits and a newline, which substr cuts off. The expected commit is
  // older than main's tip, because main gained a commit after the branches were cut.
  EXPECT_EQ(doc["base"], repo_->Git({"merge-base", "main", "risky"}).substr(0, 40));
  // Subtracting begin() turns the iterator found into an index, so the test does not depend on the
  // order of the files.
  const platform::Json& hot = doc["files"][std::find_if(doc["files"].begin(), doc["files"].end(),
                                                        [](const platform::Json& f) { return f["path"] == "hot.py"; }) -
                                           doc["files"].begin()];
  EXPECT_EQ(hot["hotspot_rank"], 1);
  // Still 22, not 23: the commit on the branch is the change being judged and is not part of the
  // history it is read against.
  EXPECT_EQ(hot["changes"], 22);
  EXPECT_EQ(hot["hotspot_level"], "critical");

  const RunResult sarif = review("risky", {"--output", "sarif"});
  ASSERT_EQ(sarif.exit_code, 0) << sarif.err;
  const std::string file = dir.Path() + "/review.sarif";
  testing::WriteFile(file, sarif.out);
  EXPECT_EQ(testing::Validate({"sarif", file}).exit_code, 0);
  const std::string multitool =
      testing::SourcePath("tools/validate/node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool");
  // A second check of the same file, with the rule sets Gh and Sarif. The tool writes its own
  // findings to a separate SARIF log, which is read below because exit code 0 alone does not show
  // that it reported no errors.
  const RunResult mt = testing::Run(
      {multitool, "validate", "--rule-kind", "Gh;Sarif", "-j",
       testing::SourcePath("tools/validate/node_modules/@microsoft/sarif-multitool-linux/sarif-2.1.0.json"), "-o",
       file + ".mt.sarif", file},
      {{"DOTNET_CLI_TELEMETRY_OPTOUT", "1"}});
  ASSERT_EQ(mt.exit_code, 0) << mt.out << mt.err;
  const platform::Json said = platform::Json::parse(testing::ReadFile(file + ".mt.sarif"));
  // A result without a level is taken as a warning, SARIF's default, so only a stated error fails.
  for (const platform::Json& f : said["runs"][0]["results"])
    EXPECT_NE(f.value("level", "warning"), "error") << f.dump();
  const platform::Json log = platform::Json::parse(sarif.out);
  const platform::Json& results = log["runs"][0]["results"];
  // One result for each of the six findings, in the same order; the critical level becomes SARIF's
  // error.
  ASSERT_EQ(results.size(), 6u);
  EXPECT_EQ(results[0]["level"], "error");
  EXPECT_EQ(results[0]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], "hot.py");
}

// A policy file read is named by every output, as analyze names it; --output-file takes the output whole.
TEST_F(Review, NamesThePolicyAndWritesTheOutputFile) {
  TempDir dir;
  const std::string policy = dir.Path() + "/policy.toml";
  // The assertions below look at how the policy is named, not at what this threshold does to the
  // findings.
  testing::WriteFile(policy, "[hotspots]\nwarning_changes = 30\n");
  const RunResult summary = review("risky", {"--config", policy});
  EXPECT_THAT(summary.out, HasSubstr("\nPolicy: standard profile, " + policy + " (sha256:"));
  const RunResult calm = review("calm", {"--config", policy});
  EXPECT_THAT(calm.out, HasSubstr("No risk found in the change"));
  EXPECT_THAT(calm.out, HasSubstr("\nPolicy: standard profile, "));

  const std::string file = dir.Path() + "/review.json";
  const RunResult json = review("risky", {"--config", policy, "--output", "json", "--output-file", file});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  // With --output-file nothing may go to standard output, not even a copy of the document.
  EXPECT_EQ(json.out, "");
  EXPECT_EQ(testing::Validate({"schema", testing::SourcePath("docs/review.schema.json"), file}).exit_code, 0);
  const platform::Json doc = platform::Json::parse(testing::ReadFile(file));
  EXPECT_EQ(doc["policy"]["file"], policy);
  EXPECT_EQ(doc["policy"]["profile"], "standard");
  // A profile chosen by flag is named too, even with no policy file; SARIF carries it in the run's
  // properties.
  const RunResult sarif = review("risky", {"--profile", "calibrated", "--output", "sarif"});
  EXPECT_EQ(platform::Json::parse(sarif.out)["runs"][0]["properties"]["policy"]["profile"], "calibrated");

  // What only analyze shows is not read for a review, whatever the policy asks of analyze.
  const std::string extras = dir.Path() + "/extras.toml";
  testing::WriteFile(extras,
                     "[hotspots]\nfunction_files = 5\n[dead_code]\ncode_age = true\n"
                     "[former_contributors]\nenabled = true\n");
  // Done by hand because the helper passes no environment but TZ, and this run also needs
  // KESTROVA_TRACE. As in the helper, main must be checked out again afterwards.
  repo_->Git({"checkout", "-q", "risky"});
  const RunResult traced = RunBinary({"review", repo_->Path(), "--base", "main", "--no-cache", "--config", extras},
                                     {{"TZ", "UTC"}, {"KESTROVA_TRACE", "1"}});
  repo_->Git({"checkout", "-q", "main"});
  EXPECT_EQ(traced.exit_code, 0) << traced.err;
  for (const char* query : {"function log", "earlier commits", "tree reader"}) {
    EXPECT_THAT(traced.err, Not(HasSubstr(query))) << query;
  }

  // The default names nothing.
  const RunResult plain = review("risky", {"--output", "json"});
  EXPECT_FALSE(platform::Json::parse(plain.out).contains("policy"));
  EXPECT_THAT(review("risky", {}).out, Not(HasSubstr("Policy:")));
}

// The checks read the rendered HTML, since only rendering shows whether the escaping in the
// Markdown holds. The name must survive as visible text, not merely lose its tags, and the table
// must still render as one.
TEST_F(Review, MarkdownShowsAHostileNameAsText) {
  const RunResult md = review("risky", {"--output", "markdown"});
  ASSERT_EQ(md.exit_code, 0) << md.err;
  TempDir dir;
  testing::WriteFile(dir.Path() + "/review.md", md.out);
  const RunResult html = testing::RenderMarkdown(dir.Path() + "/review.md");
  ASSERT_EQ(html.exit_code, 0) << html.err;
  EXPECT_THAT(html.out, Not(HasSubstr("<img")));
  EXPECT_THAT(html.out, Not(HasSubstr("<a ")));
  EXPECT_THAT(html.out, HasSubstr("&lt;img src=1&gt;[a](http:"));
  EXPECT_THAT(html.out, HasSubstr("<table>"));
}

TEST_F(Review, ErrorsNameTheFlag) {
  // An orphan branch starts without a parent and so has no merge base with main. It keeps main's
  // files in the index and working tree, so they are removed before the commit to leave other.py
  // alone in it.
  repo_->Git({"checkout", "-q", "--orphan", "unrelated"});
  repo_->Git({"rm", "-q", "-r", "-f", "."});
  repo_->CommitFiles({{"other.py", "x\n"}}, "feat: elsewhere", kBob, 3);
  repo_->Git({"checkout", "-q", "-f", "main"});
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // These run the binary directly because the helper always adds a valid --base. HEAD is main
  // throughout. The value --all must be refused as a revision, not taken for an option.
  const Case cases[] = {
      {{"review", repo_->Path()}, "required flag \"--base\""},
      {{"review", repo_->Path(), "--base", "no-such-branch"},
       "for \"--base\" flag: " + repo_->Path() + " has no commit"},
      {{"review", repo_->Path(), "--base", "--all"}, "\"--all\" for \"--base\" flag"},
      {{"review", repo_->Path(), "--base", "unrelated"}, "for \"--base\" flag: it shares no history with HEAD"},
      {{"review", repo_->Path(), "--base", "main", "--output", "html"}, "unknown output format \"html\""},
  };
  for (const Case& c : cases) {
    const RunResult r = RunBinary(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.says;
    EXPECT_THAT(r.err, HasSubstr(c.says));
    // An error leaves standard output empty, so a caller that redirects it never gets part of a
    // document.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace kestrova::cli
