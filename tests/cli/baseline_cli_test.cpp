// --baseline: a report written earlier, compared with this run in every output, and --fail-on
// judging only what got worse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "analyzer/analyses.h"
#include "support/repo.h"

namespace kestrova::testing {
namespace {

using testing::Author;
using ::testing::HasSubstr;
using Json = nlohmann::json;

constexpr double kOld = 500;  // days ago: before any window

std::string WriteReport(const TestRepo& repo, const TempDir& dir, const std::string& name,
                        const std::vector<std::string>& flags = {}) {
  std::vector<std::string> args = {"analyze", repo.Path(), "--output", "json", "-q", "--max-results", "0"};
  args.insert(args.end(), flags.begin(), flags.end());
  const auto run = RunBinary(args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string path = dir.Path() + "/" + name;
  WriteFile(path, run.out);
  return path;
}

RunResult Gate(const TestRepo& repo, const std::string& level, const std::string& baseline = "") {
  std::vector<std::string> args = {"analyze", repo.Path(), "-q", "--output", "json", "--fail-on", level};
  if (!baseline.empty()) args.insert(args.end(), {"--baseline", baseline});
  return RunBinary(args);
}

// Knowledge silos is the section that moves here: three files owned by one author is a warning, ten
// critical. With a baseline the gate stops a run only when the section got worse, or when its list
// gained an item whose own level reaches the gate's: a silo on a file changed three times is a
// note, one on a file changed as often as a warning hotspot is a warning.
TEST(BaselineCli, FailOnCountsOnlyWhatGotWorse) {
  TestRepo repo;
  TempDir dir;
  const Author bob{"Bob", "bob@example.com"};
  auto ownedBy = [&](const std::vector<std::string>& files, const Author& who, double daysAgo, int times = 3) {
    for (int i = 0; i < times; ++i) {
      std::map<std::string, std::string> changed;
      for (const std::string& f : files) changed[f] = who.name + std::to_string(i);
      repo.CommitFiles(changed, "feat: work on " + files.front(), who, daysAgo - i * 0.1);
    }
  };
  ownedBy({"s0.py", "s1.py", "s2.py"}, {}, 30);
  const std::string first = WriteReport(repo, dir, "first.json");

  // Three silos: a warning, there before and now.
  auto run = Gate(repo, "warning");
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err, "fail-on warning: reached by Knowledge silos (warning)\n");
  run = Gate(repo, "warning", first);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");

  // Bob shares s0.py: two silos, better.
  ownedBy({"s0.py"}, bob, 20);
  run = Gate(repo, "warning", first);
  EXPECT_EQ(run.exit_code, 0) << run.err;

  // Twelve: critical, with ten files the list did not have, each changed three times.
  ownedBy({"t0.py", "t1.py", "t2.py", "t3.py", "t4.py", "t5.py", "t6.py", "t7.py", "t8.py", "t9.py"}, {}, 10);
  run = Gate(repo, "critical", first);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err, "fail-on critical: reached by Knowledge silos (critical, was warning)\n");

  // Judged against a baseline that was already there, nothing got worse.
  const std::string second = WriteReport(repo, dir, "second.json");
  run = Gate(repo, "critical", second);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Without one, the section alone decides.
  run = Gate(repo, "critical");
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err, "fail-on critical: reached by Knowledge silos (critical)\n");

  // One more silo on a quiet file is a new note: the gate passes at either level.
  ownedBy({"u.py"}, {}, 5);
  for (const char* level : {"warning", "critical"}) {
    run = Gate(repo, level, second);
    EXPECT_EQ(run.exit_code, 0) << level << " " << run.err;
  }
  // A silo on a busy file is a new warning, and a new warning hotspot, which raised its section.
  const std::string third = WriteReport(repo, dir, "third.json");
  ownedBy({"busy.py"}, {}, 4, 8);
  run = Gate(repo, "warning", third);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err,
            "fail-on warning: reached by Hotspots (warning, was info; warning, 1 new item), Knowledge silos "
            "(warning, 1 new item)\n");
  run = Gate(repo, "critical", third);
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

std::vector<std::string> Paths(const Json& items, const char* field = "filepath") {
  std::vector<std::string> out;
  for (const Json& i : items) out.push_back(i[field].get<std::string>());
  return out;
}

TEST(BaselineCli, EveryOutputShowsWhatIsNewResolvedAndChanged) {
  TestRepo repo;
  TempDir dir;
  repo.CommitFiles({{"old.py", "o\n"}, {"hot.py", "0"}}, "feat: start", {}, 60);
  for (int i = 1; i <= 3; ++i) repo.CommitFiles({{"hot.py", std::to_string(i)}}, "feat: hot", {}, 21 - i);
  const std::string base = WriteReport(repo, dir, "base.json");

  repo.CommitFiles({{"hot.py", "4"}, {"fresh.py", "f\n"}}, "fix: hot", {}, 5);
  repo.CommitFiles({{"hot.py", "5"}}, "fix: hot again", {}, 4);

  // The last month against the year before it: old.py's one change left the window.
  const std::vector<std::string> args = {"analyze",       repo.Path(), "-q",         "--period", "1",
                                         "--max-results", "0",         "--baseline", base};
  auto withOutput = [&](std::vector<std::string> more) {
    std::vector<std::string> all = args;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  auto run = RunBinary(withOutput({"--output", "json"}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Json doc = Json::parse(run.out);
  const Json& b = doc["baseline"];
  EXPECT_EQ(b["file"], base);
  ASSERT_EQ(b["notes"].size(), 1u);
  EXPECT_THAT(b["notes"][0].get<std::string>(), ::testing::StartsWith("The baseline covers "));
  const Json& hot = b["analyses"]["hotspots"];
  EXPECT_THAT(Paths(hot["new"]), ::testing::ElementsAre("fresh.py"));
  EXPECT_THAT(Paths(hot["resolved"]), ::testing::ElementsAre("old.py"));
  ASSERT_EQ(hot["changed"].size(), 1u);
  EXPECT_EQ(hot["changed"][0]["item"]["filepath"], "hot.py");
  EXPECT_EQ(hot["changed"][0]["changes"], (Json{{{"key", "churn_count"}, {"before", 4}, {"after", 5}}}));
  EXPECT_EQ(hot["unchanged"], 0);
  EXPECT_EQ(hot["summary"], (Json{{{"key", "total_commits"}, {"before", 4}, {"after", 5}}}));
  // A repository-level analysis has figures and a severity, no lists.
  EXPECT_FALSE(b["analyses"]["velocity_trend"].contains("new"));
  EXPECT_TRUE(b["analyses"]["velocity_trend"].contains("severity_before"));

  run = RunBinary(withOutput({"--output", "html"}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string page = run.out;
  EXPECT_THAT(page, HasSubstr("<h2 class=\"block-title\">Since the baseline</h2>"));
  EXPECT_THAT(page, HasSubstr("<tr><td>Hotspots</td><td class=\"sev\"><span class=\"dot dot-muted\" "
                              "aria-hidden=\"true\"></span>info</td><td class=\"num\">1</td><td "
                              "class=\"num\">1</td><td class=\"num\">1</td><td class=\"moved\">total_commits 4 "
                              "\u2192 5</td></tr>"));
  EXPECT_THAT(page, HasSubstr("<p class=\"label\">New in Hotspots</p><ul><li class=\"path\">fresh.py</li></ul>"));
  EXPECT_THAT(page, HasSubstr("<p class=\"label\">Resolved in Hotspots</p><ul><li class=\"path\">old.py</li></ul>"));

  run = RunBinary(args);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("\nSince the baseline " + base + " ("));
  EXPECT_THAT(run.out,
              HasSubstr("\nhotspots: info \u00b7 1 new, 1 resolved, 1 changed \u00b7 total_commits 4 \u2192 5\n"));
}

// The table shows ten rows, but compares the lists the baseline had: an item below the tenth row
// is neither new nor resolved.
TEST(BaselineCli, TheTableComparesWholeListsAndMarksEachRow) {
  TestRepo repo;
  TempDir dir;
  std::map<std::string, std::string> files;
  for (int i = 0; i < 12; ++i) files["f" + std::to_string(100 + i) + ".py"] = "x";
  repo.CommitFiles(files, "feat: many", {}, 20);
  const std::string base = WriteReport(repo, dir, "base.json");
  repo.CommitFiles({{"f100.py", "y"}, {"new.py", "n"}}, "fix: f100", {}, 5);

  const auto run = RunBinary({"analyze", repo.Path(), "-q", "--output", "table", "--baseline", base});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("\nBaseline: " + base + " ("));
  EXPECT_THAT(run.out, HasSubstr("\nhotspots \u00b7 info \u00b7 10 of 13, 1 new, 0 resolved\n"));
  EXPECT_THAT(run.out, ::testing::ContainsRegex("\n +1  f100.py +2 +[0-9.]+% +\\+1\n"));
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("resolved since the baseline")));
  EXPECT_THAT(run.out, HasSubstr("  since the baseline: returned 12 \u2192 13, total_commits 1 \u2192 2, tracked_files "
                                 "12 \u2192 13\n"));
}

// A report read back holds a ratio of exactly 0 or 1 as the integer its JSON wrote, where a fresh
// run holds the double: the same repository compared with its own report moves nothing. Only
// self-merges and only features: every ratio here is 0 or 1.
TEST(BaselineCli, AnUnchangedRepositoryMovesNothing) {
  TestRepo repo;
  TempDir dir;
  repo.CommitFiles({{"a.py", "a\n"}, {"b.py", "b\n"}}, "feat: start", {}, 30);
  repo.Git({"checkout", "-q", "-b", "topic"});
  repo.CommitFiles({{"a.py", "a2\n"}, {"b.py", "b2\n"}}, "feat: both", {}, 20);
  repo.CommitFiles({{"a.py", "a3\n"}, {"b.py", "b3\n"}}, "feat: both again", {}, 19);
  repo.Git({"checkout", "-q", "main"});
  repo.Merge("topic", "feat: merge topic", {}, 18);
  const std::string base = WriteReport(repo, dir, "base.json");
  const Json written = Json::parse(ReadFile(base));
  for (const auto& [analysis, key] : {std::pair{"merge_discipline", "self_merge_ratio"},
                                      {"merge_discipline", "reviewer_diversity"},
                                      {"velocity_trend", "feat_ratio"},
                                      {"ai_governance", "ai_commit_ratio"}}) {
    const Json& v = written["results"][analysis]["summary"][key];
    EXPECT_TRUE(v.is_number_integer()) << analysis << "." << key << " is written " << v;
  }

  const std::vector<std::string> args = {"analyze", repo.Path(), "-q", "--max-results", "0", "--baseline", base};
  auto run = RunBinary(args);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string since = "\nSince the baseline " + base + " (";
  const auto at = run.out.find(since);
  ASSERT_NE(at, std::string::npos) << run.out;
  std::vector<std::string> lines;
  std::istringstream rest(run.out.substr(at + since.size()));
  std::string line;
  std::getline(rest, line);  // the window
  while (std::getline(rest, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), analyzer::Analyses().size()) << run.out;
  for (const std::string& l : lines) EXPECT_THAT(l, ::testing::EndsWith("no change"));

  std::vector<std::string> json = args;
  json.insert(json.end(), {"--output", "json"});
  run = RunBinary(json);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Json doc = Json::parse(run.out);
  const Json& analyses = doc["baseline"]["analyses"];
  ASSERT_EQ(analyses.size(), analyzer::Analyses().size());
  for (const auto& [name, a] : analyses.items()) {
    EXPECT_EQ(a["severity_before"], a["severity_after"]) << name;
    EXPECT_EQ(a["summary"], Json::array()) << name;
    for (const char* list : {"new", "resolved", "changed"}) {
      if (a.contains(list)) {
        EXPECT_EQ(a[list], Json::array()) << name << " " << list;
      }
    }
  }

  std::vector<std::string> table = args;
  table.insert(table.end(), {"--output", "table"});
  run = RunBinary(table);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("since the baseline")));
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("\u2192")));
}

TEST(BaselineCli, AnUnusableBaselineStopsTheRunBeforeAnythingIsWritten) {
  TestRepo repo;
  TempDir dir;
  repo.CommitFiles({{"a.py", "a\n"}}, "feat: a", {}, 3);
  WriteFile(dir.Path() + "/array.json", "[1, 2]\n");
  WriteFile(dir.Path() + "/newer.json",
            "{\"format\": 7, \"options\": {\"max_results\": 50, \"period_start\": \"2026-01-01\", \"period_end\": "
            "\"2026-12-01\"}, \"results\": {}}");
  // Both abort without a check: a number no double holds, and a nesting that exhausts the stack.
  WriteFile(dir.Path() + "/range.json",
            "{\"options\": {\"max_results\": 1e400, \"period_start\": \"2026-01-01\", \"period_end\": "
            "\"2026-12-01\"}, \"results\": {}}");
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"b\":2}";
  WriteFile(dir.Path() + "/deep.json", deep);
  struct Case {
    std::string file;
    std::string error;
  };
  const Case cases[] = {
      {"missing.json", "baseline: read " + dir.Path() + "/missing.json: open " + dir.Path() +
                           "/missing.json: no such file or directory"},
      {"array.json", "baseline \"" + dir.Path() + "/array.json\": not a report of kestrova"},
      {"newer.json", "baseline \"" + dir.Path() + "/newer.json\": written in report format 7"},
      {"range.json", "baseline \"" + dir.Path() + "/range.json\": [json.exception.out_of_range.406] number overflow"},
      {"deep.json", "baseline \"" + dir.Path() + "/deep.json\": JSON nested deeper than 512 levels"},
      {"", "baseline: read " + dir.Path() + "/: not a regular file"},
  };
  for (const Case& c : cases) {
    const std::string out = dir.Path() + "/out.html";
    const auto run = RunBinary({"analyze", repo.Path(), "-q", "--output", "html", "--output-file", out, "--baseline",
                                dir.Path() + "/" + c.file});
    EXPECT_EQ(run.exit_code, 1) << c.file;
    EXPECT_THAT(run.err, HasSubstr(c.error)) << c.file;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(::testing::internal::FilePath(out).FileOrDirectoryExists()) << c.file;
  }
}

}  // namespace
}  // namespace kestrova::testing
