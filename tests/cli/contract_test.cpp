// The contracts others build on: the JSON report against docs/report.schema.json (real reports
// pass, reports with a key removed, retyped or added where the shape is closed fail), the CI
// examples of docs/ci (they parse, they are wired as their platform needs, and every kestrova
// command in them is one the built program accepts) and the composite action (its steps run as
// GitHub runs them).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/baseline.h"
#include "platform/dates.h"
#include "platform/json.h"
#include "support/repo.h"
#include "support/validate.h"

namespace kestrova {
namespace {

using platform::Json;
using testing::Author;
using testing::ReadFile;
using testing::RunBinary;
using testing::RunResult;
using testing::SourcePath;
using testing::TempDir;
using testing::TestRepo;
using testing::Validate;
using testing::WriteFile;

const Author kAlice{"Alice", "alice@example.com"};
const Author kBob{"Bob", "bob@example.com"};
const Author kCarol{"Carol", "carol@example.com"};
const Author kDependabot{"dependabot[bot]", "49699333+dependabot[bot]@users.noreply.github.com"};
const std::string kClaudeTrailer = "\n\nCo-authored-by: Claude <noreply@anthropic.com>";

// A repository with something for every analysis to say: files older than the window (dead code),
// two files changed together by one author (hotspot, coupling, silo), fixes, a bot, AI co-author
// trailers and an AI message signature, a pull-request merge and a self-merge, a vendored folder
// (.gitattributes), a .mailmap that joins two spellings of one author, and a mass change.
void BuildRichRepo(TestRepo& repo) {
  repo.CommitFiles({{"src/app.py", "a = 0\n"},
                    {"src/util.py", "u = 0\n"},
                    {"src/api/handler.go", "package api\n"},
                    {"src/api/handler_test.go", "package api\n"},
                    {"web/app.js", "let a;\n"},
                    {"vendor/lib.js", "// lib\n"},
                    {"old/legacy.py", "legacy = 1\n"},
                    {"old/unused.rb", "x = 1\n"},
                    {"README.md", "# app\n"},
                    {".gitattributes", "vendor/** linguist-vendored\n"},
                    {".mailmap", "Alice <alice@example.com> <alice@old.example.com>\n"}},
                   "initial import", kAlice, 600);
  for (int i = 0; i < 9; ++i) {
    const std::string n = std::to_string(i);
    repo.CommitFiles({{"src/app.py", "a = " + n + "\n"}, {"src/util.py", "u = " + n + "\n"}}, "feat: add step " + n,
                     i % 3 == 0 ? Author{"alice", "alice@old.example.com"} : kAlice, 200 - i * 10);
  }
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    repo.CommitFiles({{"src/api/handler.go", "package api // " + n + "\n"},
                      {"src/api/handler_test.go", "package api // test " + n + "\n"}},
                     "fix: handler bug " + n, kBob, 90 - i * 5);
  }
  repo.CommitFiles({{"vendor/lib.js", "// lib 2\n"}}, "chore(deps): bump lib", kDependabot, 60);
  repo.CommitFiles({{"web/app.js", "let a = 1;\n"}}, "feat: add the web view" + kClaudeTrailer, kCarol, 50);
  repo.CommitFiles({{"web/app.js", "let a = 2;\n"}}, "refactor: tidy the view\n\nThis change is AI-generated.", kCarol,
                   45);

  // Reviewed through a pull request, and merged by its own author.
  repo.Git({"checkout", "-q", "-b", "topic"});
  repo.CommitFiles({{"web/app.js", "let a = 3;\n"}}, "feat: add a button" + kClaudeTrailer, kCarol, 40);
  repo.Git({"checkout", "-q", "main"});
  repo.Merge("topic", "Merge pull request #1 from carol/topic", kBob, 39);
  repo.Git({"checkout", "-q", "-b", "solo"});
  repo.CommitFiles({{"src/api/handler.go", "package api // solo\n"}}, "fix: solo fix", kBob, 30);
  repo.Git({"checkout", "-q", "main"});
  repo.Merge("solo", "Merge branch 'solo'", kBob, 29);

  // More than 300 files in one commit: temporal coupling leaves it out and says so.
  std::map<std::string, std::string> generated;
  for (int i = 0; i < 310; ++i) generated["gen/m" + std::to_string(i) + ".py"] = "v = " + std::to_string(i) + "\n";
  repo.CommitFiles(generated, "chore: regenerate the models", kBob, 20);
}

// `kestrova analyze <repo> --output json <flags>`, written to dir/<name>.json; the file's path.
std::string JsonReport(const std::string& repo, const std::vector<std::string>& flags, const std::string& dir,
                       const std::string& name) {
  std::vector<std::string> args = {"analyze", repo, "--output", "json", "-q"};
  args.insert(args.end(), flags.begin(), flags.end());
  const RunResult r = RunBinary(args);
  EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
  const std::string path = dir + "/" + name + ".json";
  WriteFile(path, r.out);
  return path;
}

// Validates files against the report schema; the failures ajv printed, by file.
std::map<std::string, std::string> SchemaFailures(const std::vector<std::string>& files, RunResult* run = nullptr) {
  std::vector<std::string> args = {"schema", SourcePath("docs/report.schema.json")};
  args.insert(args.end(), files.begin(), files.end());
  const RunResult r = Validate(args);
  if (run != nullptr) *run = r;
  std::map<std::string, std::string> failures;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    for (const std::string& f : files) {
      if (line.starts_with(f + ": ")) failures[f] += line.substr(f.size() + 2) + "\n";
    }
  }
  return failures;
}

// The flags `<command> --help` lists, and its --output line.
struct CommandHelp {
  std::string text;
  bool HasFlag(const std::string& flag) const { return text.find("  " + flag + " ") != std::string::npos; }
  bool HasOutput(const std::string& format) const {
    const auto at = text.find("--output string");
    const std::string line = text.substr(at, text.find('\n', at) - at);
    return line.find(" " + format + ",") != std::string::npos || line.find(" " + format + " ") != std::string::npos;
  }
};

const CommandHelp& Help(const std::string& command = "analyze") {
  static std::map<std::string, CommandHelp> helps;
  auto it = helps.find(command);
  if (it == helps.end()) it = helps.emplace(command, CommandHelp{RunBinary({command, "--help"}).out}).first;
  return it->second;
}

// Each flag of a README flag table, with the default the table gives it when that is one literal
// value (`12`, `summary`), by the command whose section ("### analyze") holds the table.
std::map<std::string, std::map<std::string, std::string>> ReadmeFlagTables() {
  std::map<std::string, std::map<std::string, std::string>> out;
  std::istringstream lines(ReadFile(SourcePath("README.md")));
  std::string command;
  bool inTable = false;
  const std::regex flag("`(--?[a-z][a-z-]*)`");
  const std::regex literal("^ *`([^`]*)` *$");
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("### ")) command = line.substr(4);
    if (line == "| flag | default | meaning |") {
      inTable = true;
      continue;
    }
    if (!line.starts_with("|")) inTable = false;
    if (!inTable || line.starts_with("|---")) continue;
    const size_t second = line.find(" | ", 1);
    const std::string names = line.substr(1, second - 1);
    const std::string dflt = line.substr(second + 3, line.find(" | ", second + 3) - second - 3);
    std::smatch value;
    const bool one = std::regex_match(dflt, value, literal);
    for (auto it = std::sregex_iterator(names.begin(), names.end(), flag); it != std::sregex_iterator(); ++it) {
      out[command][(*it)[1]] = one ? value[1].str() : "";
    }
  }
  return out;
}

// Each flag `<command> --help` lists (short and long names), with the default it prints.
std::map<std::string, std::string> HelpFlags(const std::string& text) {
  std::map<std::string, std::string> out;
  const std::regex entry(
      R"re(^ +(?:(-[a-z]), )?(--[a-z][a-z-]*)(?: [a-zA-Z]+)?  .*?(?: \(default "?([^"]*?)"?\))?$)re");
  std::istringstream lines(text.substr(text.find("\nFlags:\n")));
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, entry) || m[2] == "--help") continue;
    if (m[1].matched) out[m[1]] = m[3];
    out[m[2]] = m[3];
  }
  return out;
}

// The README's flag tables and the program say the same: every flag a table lists is one of its
// command's, every flag the command has is in its table, and where both give a default it is the
// same.
TEST(Readme, EachFlagTableListsItsCommandsFlagsAndDefaults) {
  const auto tables = ReadmeFlagTables();
  EXPECT_EQ(tables.size(), 3u);
  for (const std::string command : {"analyze", "review", "report"}) {
    ASSERT_TRUE(tables.contains(command)) << command;
    const std::map<std::string, std::string>& readme = tables.at(command);
    const std::map<std::string, std::string> help = HelpFlags(Help(command).text);
    ASSERT_GE(help.size(), 10u) << Help(command).text;
    for (const auto& [name, value] : readme) {
      const auto it = help.find(name);
      if (it == help.end()) {
        ADD_FAILURE() << "the README lists " << name << ", which " << command << " --help does not";
        continue;
      }
      if (!value.empty() && !it->second.empty()) {
        EXPECT_EQ(value, it->second) << command << " " << name;
      }
    }
    for (const auto& [name, value] : help) {
      EXPECT_TRUE(readme.contains(name)) << command << " --help lists " << name << ", which its README table does not";
    }
  }
}

class ReportContract : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = new TestRepo();
    BuildRichRepo(*repo_);
    empty_ = new TestRepo();
    empty_->CommitFiles({{"app.py", "x = 1\n"}, {"lib.go", "package lib\n"}}, "initial import", kAlice, 800);
  }
  static void TearDownTestSuite() {
    delete repo_;
    delete empty_;
    repo_ = empty_ = nullptr;
  }
  static TestRepo* repo_;
  static TestRepo* empty_;
  TempDir dir_;
};
TestRepo* ReportContract::repo_ = nullptr;
TestRepo* ReportContract::empty_ = nullptr;

TEST_F(ReportContract, TheSchemaCompilesInStrictMode) {
  const RunResult r = Validate({"strict-schema", SourcePath("docs/report.schema.json")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(ReportContract, RealReportsValidate) {
  struct Case {
    std::string name;
    const TestRepo* repo;
    std::vector<std::string> flags;
  };
  const std::string monthAgo = platform::FormatDate(platform::LocalDateOf(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
      30 * 86400));
  // Alice's last commit is four months old: with three months of inactivity she has left.
  const std::string formerPolicy = dir_.Path() + "/former.toml";
  testing::WriteFile(formerPolicy, "[former_contributors]\nenabled = true\ninactive_months = 3\n");
  const std::vector<Case> cases = {
      {"default", repo_, {}},
      {"no_limit", repo_, {"--max-results", "0"}},
      {"one_item", repo_, {"--max-results", "1"}},
      {"trends", repo_, {"--with-trends"}},
      {"functions", repo_, {"--with-functions"}},
      {"path", repo_, {"--path", "src", "--path", "web"}},
      {"include_exclude", repo_, {"--include", "src/**", "--include", "*.js", "--exclude", "*_test.go"}},
      {"ext_py", repo_, {"--ext", "py"}},
      {"ext_every_file", repo_, {"--ext", "*"}},
      {"mailmap", repo_, {"--mailmap"}},
      {"exclude_vendored", repo_, {"--exclude-vendored"}},
      {"period_3", repo_, {"--period", "3", "--cost-per-dev-day-cents", "0"}},
      {"from_first_commit", repo_, {"--period", "240"}},
      {"as_of_revision", repo_, {"--as-of", "HEAD~1", "--with-trends"}},
      {"as_of_date", repo_, {"--as-of", monthAgo + "T14:00:00+02:00"}},
      {"code_age", repo_, {"--with-code-age"}},
      {"code_age_as_of", repo_, {"--with-code-age", "--as-of", monthAgo, "--ext", "*"}},
      {"every_scope_flag",
       repo_,
       {"--path", "src", "--include", "**/*.py", "--exclude", "src/util.py", "--ext", "py,go", "--mailmap",
        "--exclude-vendored", "--with-trends", "--max-results", "0"}},
      {"empty_window", empty_, {}},
      {"empty_window_trends", empty_, {"--with-trends", "--max-results", "0"}},
      {"former_by_policy", repo_, {"--config", formerPolicy, "--mailmap"}},
      {"former_empty_window", empty_, {"--with-former-contributors"}},
  };
  std::vector<std::string> files;
  std::map<std::string, Json> docs;
  for (const Case& c : cases) {
    files.push_back(JsonReport(c.repo->Path(), c.flags, dir_.Path(), c.name));
    docs[c.name] = Json::parse(ReadFile(files.back()));
  }
  RunResult run;
  const auto failures = SchemaFailures(files, &run);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(failures.empty()) << run.err;

  // The fixtures reach the shapes the schema has to describe: optional keys present and absent,
  // every kind of AI signature, a mass change, trends, signals other than no_data.
  const Json& all = docs["no_limit"];
  EXPECT_FALSE(all["options"].contains("paths"));
  EXPECT_EQ(all["results"]["temporal_coupling"]["summary"].value("mass_change_commits_skipped", 0), 1);
  std::set<std::string> kinds;
  for (const Json& s : all["results"]["ai_governance"]["items"]["ai_signatures"]) kinds.insert(s["pattern"]);
  EXPECT_EQ(kinds, (std::set<std::string>{"bot-author", "co-authored-by", "commit-message"}));
  EXPECT_NE(all["results"]["merge_discipline"]["summary"]["discipline_signal"], "no_data");
  EXPECT_NE(all["results"]["ai_governance"]["summary"]["governance_signal"], "no_data");
  EXPECT_FALSE(all["results"]["knowledge_silos"]["items"].empty());
  EXPECT_FALSE(all["results"]["dead_code"]["items"].empty());
  const Json& scoped = docs["every_scope_flag"]["options"];
  for (const char* key : {"paths", "include", "exclude", "exclude_vendored", "mailmap", "counts_by_extension"}) {
    EXPECT_TRUE(scoped.contains(key)) << key;
  }
  EXPECT_TRUE(docs["trends"].contains("trends"));
  EXPECT_FALSE(docs["default"]["results"]["dead_code"].contains("code_age"));
  EXPECT_GT(docs["code_age"]["results"]["dead_code"]["code_age"].value("files", 0), 0);
  EXPECT_TRUE(docs["code_age_as_of"]["results"]["dead_code"].contains("code_age"));
  EXPECT_FALSE(docs["trends"]["trends"]["months"].empty());
  EXPECT_EQ(docs["empty_window"]["results"]["velocity_trend"]["summary"]["trend_signal"], "no_data");
  EXPECT_FALSE(docs["default"].contains("former_contributors"));
  const Json& former = docs["former_by_policy"]["former_contributors"];
  EXPECT_FALSE(former["owners"].empty());
  EXPECT_FALSE(former["files"].empty());
  EXPECT_FALSE(former["if_they_left"].empty());
  EXPECT_TRUE(docs["former_empty_window"].contains("former_contributors"));
}

// The "baseline" key, as the comparison of two real runs writes it, through --baseline too.
TEST_F(ReportContract, BaselineValidates) {
  TestRepo repo;
  BuildRichRepo(repo);
  const std::string before = JsonReport(repo.Path(), {"--max-results", "0"}, dir_.Path(), "before");
  // A dead file comes back to life, a new hotspot appears, a silo gains an author.
  repo.CommitFiles({{"old/legacy.py", "legacy = 2\n"}}, "fix: legacy bug", kBob, 10);
  for (int i = 0; i < 3; ++i) {
    repo.CommitFiles({{"src/new.py", "n = " + std::to_string(i) + "\n"}}, "feat: add new " + std::to_string(i), kCarol,
                     9 - i);
  }
  repo.CommitFiles({{"src/app.py", "a = 99\n"}}, "fix: app", kBob, 5);
  const std::string after = JsonReport(repo.Path(), {"--max-results", "0"}, dir_.Path(), "after");

  auto was = analyzer::LoadReport(before);
  auto now = analyzer::LoadReport(after);
  ASSERT_TRUE(was && now);
  const analyzer::Comparison comparison = analyzer::Compare(*was, *now, before);
  Json doc = Json::parse(ReadFile(after));
  doc["baseline"] = analyzer::ToJSON(comparison);
  const Json& hotspots = doc["baseline"]["analyses"]["hotspots"];
  EXPECT_FALSE(hotspots["new"].empty());
  EXPECT_FALSE(hotspots["changed"].empty());
  EXPECT_FALSE(doc["baseline"]["analyses"]["dead_code"]["resolved"].empty());
  const std::string compared = dir_.Path() + "/compared.json";
  WriteFile(compared, doc.dump(2));
  std::vector<std::string> files = {compared};

  // Through the flag; against a baseline of another window and scope, so that notes are written too.
  files.push_back(JsonReport(repo.Path(), {"--baseline", before}, dir_.Path(), "flag"));
  files.push_back(JsonReport(repo.Path(), {"--baseline", before, "--period", "3", "--ext", "py", "--with-trends"},
                             dir_.Path(), "flag_other_scope"));
  const Json other = Json::parse(ReadFile(files.back()));
  ASSERT_TRUE(other.contains("baseline"));
  EXPECT_FALSE(other["baseline"]["notes"].empty());
  RunResult run;
  EXPECT_TRUE(SchemaFailures(files, &run).empty()) << run.err;
}

// Every open place accepts what a later version of format 1 may add; every closed one refuses a
// key removed, retyped or added.
TEST_F(ReportContract, MutatedReportsAreRefused) {
  const std::string source =
      JsonReport(repo_->Path(), {"--max-results", "0", "--with-trends", "--with-code-age"}, dir_.Path(), "base");
  Json base = Json::parse(ReadFile(source));
  {
    auto was = analyzer::LoadReport(source);
    ASSERT_TRUE(was);
    base["baseline"] = analyzer::ToJSON(analyzer::Compare(*was, *was, source));
  }
  ASSERT_FALSE(base["results"]["hotspots"]["items"].empty());
  ASSERT_FALSE(base["results"]["ai_governance"]["items"]["ai_signatures"].empty());

  struct Case {
    std::string name;
    std::function<void(Json&)> mutate;
    std::string where;  // the instance path ajv names ("" when the document is valid)
  };
  const std::vector<Case> cases = {
      // Refused: a key removed.
      {"no_options", [](Json& d) { d.erase("options"); }, "/ must have required property 'options'"},
      {"no_period_start", [](Json& d) { d["options"].erase("period_start"); }, "/options must have required"},
      {"no_analysis", [](Json& d) { d["results"].erase("dead_code"); }, "/results must have required"},
      {"no_summary_key", [](Json& d) { d["results"]["hotspots"]["summary"].erase("total_commits"); },
       "/results/hotspots/summary must have required property 'total_commits'"},
      {"no_item_field", [](Json& d) { d["results"]["hotspots"]["items"][0].erase("churn_ratio"); },
       "/results/hotspots/items/0 must have required"},
      {"no_month_field", [](Json& d) { d["trends"]["months"][0].erase("authors"); }, "/trends/months/0 must have"},
      // Refused: a key renamed (removed, and added where the shape is closed).
      {"renamed_item_field",
       [](Json& d) {
         Json& item = d["results"]["complexity_churn"]["items"][0];
         item["total"] = item["score"];
         item.erase("score");
       },
       "/results/complexity_churn/items/0 must have required property 'score'"},
      // Refused: a value retyped.
      {"count_as_string", [](Json& d) { d["results"]["dead_code"]["summary"]["dead_total"] = "3"; },
       "/results/dead_code/summary/dead_total must be integer"},
      {"fractional_count", [](Json& d) { d["results"]["hotspots"]["items"][0]["churn_count"] = 1.5; },
       "/results/hotspots/items/0/churn_count must be integer"},
      {"ratio_as_string", [](Json& d) { d["results"]["velocity_trend"]["summary"]["feat_ratio"] = "0.5"; },
       "/results/velocity_trend/summary/feat_ratio must be number"},
      {"ratio_above_one", [](Json& d) { d["results"]["merge_discipline"]["items"]["self_merge_ratio"] = 1.5; },
       "/results/merge_discipline/items/self_merge_ratio must be <= 1"},
      {"record_as_list",
       [](Json& d) {
         Json& r = d["results"]["merge_discipline"];
         r["items"] = Json::array({r["items"]});
       },
       "/results/merge_discipline/items must be object"},
      {"two_velocity_records",
       [](Json& d) {
         Json& items = d["results"]["velocity_trend"]["items"];
         items.push_back(items[0]);
       },
       "/results/velocity_trend/items must NOT have more than 1 items"},
      {"age_bucket_lost", [](Json& d) { d["results"]["dead_code"]["code_age"]["buckets"].erase(0); },
       "/results/dead_code/code_age/buckets must NOT have fewer than 6 items"},
      {"age_count_negative", [](Json& d) { d["results"]["dead_code"]["code_age"]["buckets"][2]["files"] = -1; },
       "/results/dead_code/code_age/buckets/2/files must be >= 0"},
      {"flag_as_string", [](Json& d) { d["trends"]["months"][0]["partial"] = "yes"; },
       "/trends/months/0/partial must be boolean"},
      {"date_reformatted", [](Json& d) { d["options"]["period_end"] = "16/12/2026"; },
       "/options/period_end must match pattern"},
      {"unix_time", [](Json& d) { d["results"]["dead_code"]["items"][0]["last_modified_at"] = 1700000000; },
       "/results/dead_code/items/0/last_modified_at must be string"},
      {"negative_time", [](Json& d) { d["results"]["hotspots"]["execution_ms"] = -1; },
       "/results/hotspots/execution_ms must be >= 0"},
      {"named_otherwise", [](Json& d) { d["results"]["hotspots"]["name"] = "churn"; },
       "/results/hotspots/name must be equal to constant"},
      // Refused: a word no enumeration holds.
      {"unknown_trend", [](Json& d) { d["results"]["velocity_trend"]["summary"]["trend_signal"] = "thriving"; },
       "/results/velocity_trend/summary/trend_signal must be equal to one of the allowed values"},
      {"unknown_discipline", [](Json& d) { d["results"]["merge_discipline"]["summary"]["discipline_signal"] = "Weak"; },
       "/results/merge_discipline/summary/discipline_signal must be equal to one of the allowed values"},
      {"unknown_governance", [](Json& d) { d["results"]["ai_governance"]["summary"]["governance_signal"] = ""; },
       "/results/ai_governance/summary/governance_signal must be equal to one of the allowed values"},
      {"unknown_detection",
       [](Json& d) { d["results"]["ai_governance"]["items"]["ai_signatures"][0]["pattern"] = "trailer"; },
       "/results/ai_governance/items/ai_signatures/0/pattern must be equal to one of the allowed values"},
      {"unknown_severity", [](Json& d) { d["baseline"]["analyses"]["hotspots"]["severity_after"] = "severe"; },
       "/baseline/analyses/hotspots/severity_after must be equal to one of the allowed values"},
      // Refused: a key added where the shape is closed.
      {"extra_item_field", [](Json& d) { d["results"]["hotspots"]["items"][0]["owner"] = "Alice"; },
       "/results/hotspots/items/0 must NOT have additional properties {\"additionalProperty\":\"owner\"}"},
      {"extra_summary_key", [](Json& d) { d["results"]["dead_code"]["summary"]["dead_ratio"] = 0.5; },
       "/results/dead_code/summary must NOT have additional properties"},
      {"extra_option", [](Json& d) { d["options"]["colour"] = true; }, "/options must NOT have additional properties"},
      {"extra_signature_field",
       [](Json& d) { d["results"]["ai_governance"]["items"]["ai_signatures"][0]["first_seen"] = "2026-01-01"; },
       "/results/ai_governance/items/ai_signatures/0 must NOT have additional properties"},
      {"extra_bus_factor_field", [](Json& d) { d["trends"]["bus_factor"]["names"] = Json::array(); },
       "/trends/bus_factor must NOT have additional properties"},
      {"extra_baseline_key", [](Json& d) { d["baseline"]["generated"] = "now"; },
       "/baseline must NOT have additional properties"},
      // Refused: a later format, and what a new analysis must still write.
      {"format_2", [](Json& d) { d["format"] = 2; }, "/format must be equal to constant"},
      {"new_analysis_without_summary",
       [](Json& d) {
         d["results"]["review_latency"] = Json{{"name", "review_latency"}, {"items", Json::array()}};
       },
       "/results/review_latency must have required property 'summary'"},
      // Accepted: what a later version of format 1 may add at the open places.
      {"format_1", [](Json& d) { d["format"] = 1; }, ""},
      {"new_top_level_section",
       [](Json& d) {
         d["generated_by"] = Json{{"version", "0.5.0"}};
       },
       ""},
      {"new_result_key", [](Json& d) { d["results"]["hotspots"]["severity"] = "warning"; }, ""},
      {"new_analysis",
       [](Json& d) {
         d["results"]["review_latency"] = Json{{"name", "review_latency"},
                                               {"items", Json::array()},
                                               {"summary", {{"median_hours", 3.5}}},
                                               {"execution_ms", 1}};
       },
       ""},
      {"new_baseline_analysis",
       [](Json& d) {
         d["baseline"]["analyses"]["review_latency"] = Json{
             {"severity_before", nullptr}, {"severity_after", "info"}, {"worse", true}, {"summary", Json::array()}};
       },
       ""},
  };
  std::vector<std::string> files;
  for (const Case& c : cases) {
    Json doc = base;
    c.mutate(doc);
    files.push_back(dir_.Path() + "/" + c.name + ".json");
    WriteFile(files.back(), doc.dump(2));
  }
  RunResult run;
  // The unmutated document passes: each refusal below is the mutation's.
  const std::string unmutated = dir_.Path() + "/unmutated.json";
  WriteFile(unmutated, base.dump(2));
  files.push_back(unmutated);
  const auto failures = SchemaFailures(files, &run);
  EXPECT_FALSE(failures.contains(unmutated)) << failures.at(unmutated);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    auto it = failures.find(files[i]);
    if (c.where.empty()) {
      EXPECT_EQ(it, failures.end()) << c.name << " was refused:\n" << (it == failures.end() ? "" : it->second);
      continue;
    }
    ASSERT_NE(it, failures.end()) << c.name << " was accepted";
    EXPECT_NE(it->second.find(c.where), std::string::npos) << c.name << ": expected\n  " << c.where << "\ngot\n"
                                                           << it->second;
  }
}

// ---- The CI examples ----

Json ParseYaml(const std::string& relative) {
  const RunResult r = Validate({"yaml", SourcePath(relative)});
  EXPECT_EQ(r.exit_code, 0) << relative << ": " << r.err;
  if (r.exit_code != 0) return Json::object();
  return Json::parse(r.out);
}

// The kestrova command lines in a shell script, each split into its words. A command's standard
// output redirection (`> file`) is not one of its words: stdoutTo, when given, gets its target ("" when
// there is none), one per command.
std::vector<std::vector<std::string>> KestrovaCommands(const std::string& script,
                                                       std::vector<std::string>* stdoutTo = nullptr) {
  std::vector<std::vector<std::string>> out;
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string::npos || !line.substr(start).starts_with("kestrova ")) continue;
    std::istringstream words(line.substr(start));
    std::vector<std::string> argv;
    for (std::string w; words >> w;) argv.push_back(w);
    // `|| status=$?`: the script keeps the status for later; not the command's.
    if (argv.size() >= 2 && argv[argv.size() - 2] == "||") argv.resize(argv.size() - 2);
    std::string target;
    if (argv.size() >= 2 && argv[argv.size() - 2] == ">") {
      target = argv.back();
      argv.resize(argv.size() - 2);
    }
    out.push_back(argv);
    if (stdoutTo != nullptr) stdoutTo->push_back(target);
  }
  return out;
}

// The value after a flag in a command line ("" when the flag is absent).
std::string FlagValue(const std::vector<std::string>& argv, const std::string& flag) {
  for (size_t i = 0; i + 1 < argv.size(); ++i) {
    if (argv[i] == flag) return argv[i + 1];
  }
  return "";
}

// The file the command writing that format writes (the first such command).
std::string OutputFileOf(const std::vector<std::vector<std::string>>& commands, const std::string& format) {
  for (const auto& argv : commands) {
    if (FlagValue(argv, "--output") == format) return FlagValue(argv, "--output-file");
  }
  return "";
}

bool HasFlag(const std::vector<std::string>& argv, const std::string& flag) {
  return std::find(argv.begin(), argv.end(), flag) != argv.end();
}

// Every run: script of the workflow's steps, in order.
std::string WorkflowScripts(const Json& workflow) {
  std::string all;
  for (const auto& [name, job] : workflow.at("jobs").items()) {
    for (const Json& step : job.at("steps")) all += step.value("run", "") + "\n";
  }
  return all;
}

std::string JobScripts(const Json& job) {
  std::string all;
  for (const char* key : {"before_script", "script"}) {
    for (const Json& line : job.at(key)) all += line.get<std::string>() + "\n";
  }
  return all;
}

TEST(CiExamples, GithubActionsWorkflowIsWired) {
  Json w = ParseYaml("docs/ci/github-actions.yml");
  ASSERT_TRUE(w.contains("jobs"));
  // Pull requests, and pushes to the default branch.
  ASSERT_TRUE(w.contains("on"));
  EXPECT_TRUE(w["on"].contains("pull_request"));
  EXPECT_TRUE(w["on"].contains("push"));
  EXPECT_EQ(w["permissions"].value("security-events", ""), "write");
  EXPECT_EQ(w["permissions"].value("actions", ""), "read");
  EXPECT_EQ(w["permissions"].value("contents", ""), "read");

  ASSERT_EQ(w["jobs"].size(), 1u);
  Json& steps = w["jobs"].begin().value()["steps"];
  const std::string scripts = WorkflowScripts(w);
  const auto commands = KestrovaCommands(scripts);
  auto indexOf = [&](const std::function<bool(const Json&)>& pred) -> int {
    for (size_t i = 0; i < steps.size(); ++i) {
      if (pred(steps[i])) return static_cast<int>(i);
    }
    return -1;
  };
  auto uses = [](const std::string& action) {
    return [action](const Json& s) { return s.value("uses", "").starts_with(action + "@"); };
  };
  auto runs = [](const std::string& text) {
    return [text](const Json& s) { return s.value("run", "").find(text) != std::string::npos; };
  };

  const int checkout = indexOf(uses("actions/checkout"));
  ASSERT_GE(checkout, 0);
  EXPECT_EQ(steps[checkout]["with"]["fetch-depth"], 0);

  // kestrova built from the repository and ref the variables name, before anything runs it.
  const int build = indexOf(runs("git clone --quiet \"$KESTROVA_REPO\""));
  ASSERT_GE(build, 0);
  EXPECT_NE(steps[build]["run"].get<std::string>().find("checkout --quiet \"$KESTROVA_REF\""), std::string::npos);
  // cmake --install installs the shell completions too, which only their own target builds.
  EXPECT_NE(steps[build]["run"].get<std::string>().find("--target kestrova kestrova_completions\n"), std::string::npos);
  EXPECT_NE(steps[build]["run"].get<std::string>().find("cmake --install"), std::string::npos);
  Json& env = w["jobs"].begin().value()["env"];
  EXPECT_EQ(env.value("KESTROVA_REPO", ""), "${{ vars.KESTROVA_REPO }}");
  EXPECT_EQ(env.value("KESTROVA_REF", ""), "${{ vars.KESTROVA_REF }}");

  // The SARIF the analysis writes is what code scanning receives, under its own category.
  const std::string sarif = OutputFileOf(commands, "sarif");
  ASSERT_FALSE(sarif.empty());
  const int analyse = indexOf(runs("--output sarif"));
  ASSERT_GE(analyse, 0);
  const int upload = indexOf(uses("github/codeql-action/upload-sarif"));
  ASSERT_GE(upload, 0);
  EXPECT_EQ(steps[upload]["with"].value("sarif_file", ""), sarif);
  EXPECT_EQ(steps[upload]["with"].value("category", ""), "kestrova");
  EXPECT_NE(steps[upload].value("if", "").find("!cancelled()"), std::string::npos)
      << "the findings are uploaded also when --fail-on failed the analysis";
  EXPECT_LT(checkout, build);
  EXPECT_LT(build, analyse);
  EXPECT_LT(analyse, upload);

  // The default branch keeps its whole report as kestrova-baseline; a pull request fetches that
  // artifact and passes the file it holds as --baseline.
  const std::string baseline = OutputFileOf(commands, "json");
  ASSERT_FALSE(baseline.empty());
  const int keep = indexOf(runs("--output json"));
  ASSERT_GE(keep, 0);
  const int artifact = indexOf(uses("actions/upload-artifact"));
  ASSERT_GE(artifact, 0);
  EXPECT_EQ(steps[artifact]["with"].value("name", ""), "kestrova-baseline");
  EXPECT_EQ(steps[artifact]["with"].value("path", ""), baseline);
  for (int step : {keep, artifact}) {
    EXPECT_EQ(steps[step].value("if", ""),
              "github.event_name == 'push' && github.ref_name == github.event.repository.default_branch");
  }
  // The baseline is the whole list; the upload is the default cut of the findings (a run against
  // the baseline reads as many items as it holds).
  for (const auto& argv : commands) {
    const std::string format = FlagValue(argv, "--output");
    EXPECT_EQ(FlagValue(argv, "--max-results"), format == "json" ? "0" : "") << ::testing::PrintToString(argv);
    EXPECT_FALSE(HasFlag(argv, "--findings-level") || HasFlag(argv, "--findings-per-rule"));
  }
  const int fetch = indexOf(runs("gh run download"));
  ASSERT_GE(fetch, 0);
  EXPECT_EQ(steps[fetch].value("if", ""), "github.event_name == 'pull_request'");
  EXPECT_EQ(steps[fetch]["env"].value("GH_TOKEN", ""), "${{ github.token }}");
  const std::string fetchScript = steps[fetch]["run"];
  EXPECT_NE(fetchScript.find("--name kestrova-baseline"), std::string::npos);
  EXPECT_NE(fetchScript.find("/kestrova-baseline.json\" " + baseline), std::string::npos);
  EXPECT_LT(fetch, analyse);
  int compared = 0;
  for (const auto& argv : commands) {
    if (!HasFlag(argv, "--baseline")) continue;
    ++compared;
    EXPECT_EQ(FlagValue(argv, "--baseline"), baseline);
    EXPECT_EQ(FlagValue(argv, "--fail-on"), "warning");
  }
  EXPECT_EQ(compared, 1);
  EXPECT_NE(scripts.find("if [ -f " + baseline + " ]; then"), std::string::npos);

  // The policy is the default branch's, read before the analysis; every run takes it, or none.
  const int policy =
      indexOf(runs("git show \"origin/$DEFAULT_BRANCH:.kestrova.toml\" > "
                   "\"$RUNNER_TEMP/kestrova-policy.toml\""));
  ASSERT_GE(policy, 0);
  EXPECT_LT(checkout, policy);
  EXPECT_LT(policy, analyse);
  for (int step : {analyse, keep}) {
    EXPECT_NE(steps[step]["run"].get<std::string>().find(
                  "set -- --no-config\nif [ -f \"$RUNNER_TEMP/kestrova-policy.toml\" ]; then set -- --config "
                  "\"$RUNNER_TEMP/kestrova-policy.toml\"; fi\n"),
              std::string::npos)
        << steps[step]["run"];
  }

  // The SARIF and the baseline end at the commit checked out: a re-run writes the same bytes.
  for (const auto& argv : commands) {
    if (argv[1] == "analyze") {
      EXPECT_EQ(FlagValue(argv, "--as-of"), "HEAD") << ::testing::PrintToString(argv);
    }
  }

  // A pull request's review, against its target branch (fetched first), under the default branch's
  // policy, after the upload and also when the baseline's gate failed; its Markdown is the file the
  // summary page gets and the comment posts.
  const int review = indexOf(runs("kestrova review . --base \"origin/$GITHUB_BASE_REF\" --output markdown"));
  ASSERT_GE(review, 0);
  EXPECT_EQ(steps[review].value("id", ""), "review");
  EXPECT_EQ(steps[review].value("if", ""), "${{ !cancelled() && github.event_name == 'pull_request' }}");
  EXPECT_LT(upload, review);
  const std::string reviewScript = steps[review]["run"];
  const size_t baseFetch = reviewScript.find(
      "git fetch --quiet origin \"+refs/heads/$GITHUB_BASE_REF:refs/remotes/origin/$GITHUB_BASE_REF\"\n");
  ASSERT_NE(baseFetch, std::string::npos);
  EXPECT_LT(baseFetch, reviewScript.find("kestrova review"));
  std::vector<std::string> reviewStdout;
  const auto reviewCommands = KestrovaCommands(reviewScript, &reviewStdout);
  ASSERT_EQ(reviewCommands.size(), 1u);
  const std::string markdown = reviewStdout[0];
  EXPECT_EQ(markdown, "\"$RUNNER_TEMP/kestrova-review.md\"");
  EXPECT_FALSE(HasFlag(reviewCommands[0], "--fail-on")) << "the Markdown is written whatever the review finds";
  EXPECT_NE(reviewScript.find("cat " + markdown + " >> \"$GITHUB_STEP_SUMMARY\"\n"), std::string::npos);

  // The comment and the review's gate: off unless their repository variable is "true".
  const int comment = indexOf(runs("gh pr comment"));
  ASSERT_GE(comment, 0);
  EXPECT_EQ(steps[comment].value("if", ""),
            "${{ !cancelled() && steps.review.outcome == 'success' && vars.KESTROVA_REVIEW_COMMENT == 'true' }}");
  EXPECT_NE(steps[comment]["run"].get<std::string>().find("--body-file " + markdown), std::string::npos);
  EXPECT_EQ(steps[comment]["env"].value("GH_TOKEN", ""), "${{ github.token }}");
  EXPECT_EQ(w["permissions"].value("pull-requests", ""), "write");
  const int gate = indexOf(runs("kestrova review . --base \"origin/$GITHUB_BASE_REF\" \"$@\" --fail-on warning\n"));
  ASSERT_GE(gate, 0);
  EXPECT_EQ(steps[gate].value("if", ""),
            "${{ !cancelled() && steps.review.outcome == 'success' && vars.KESTROVA_REVIEW_GATE == 'true' }}");
  const auto gateCommands = KestrovaCommands(steps[gate]["run"]);
  ASSERT_EQ(gateCommands.size(), 1u);
  EXPECT_EQ(gateCommands[0][1], "review");
  EXPECT_EQ(FlagValue(gateCommands[0], "--base"), "\"origin/$GITHUB_BASE_REF\"");
  EXPECT_LT(review, comment);
  EXPECT_LT(review, gate);
  for (int step : {review, gate}) {
    EXPECT_NE(steps[step]["run"].get<std::string>().find(
                  "set -- --no-config\nif [ -f \"$RUNNER_TEMP/kestrova-policy.toml\" ]; then set -- --config "
                  "\"$RUNNER_TEMP/kestrova-policy.toml\"; fi\n"),
              std::string::npos)
        << steps[step]["run"];
  }
  EXPECT_NE(scripts.find(" libtomlplusplus-dev "), std::string::npos);
}

TEST(CiExamples, GitlabJobIsWired) {
  Json doc = ParseYaml("docs/ci/gitlab-ci.yml");
  ASSERT_TRUE(doc.contains("kestrova"));
  Json& job = doc["kestrova"];
  const Json& depth = job["variables"]["GIT_DEPTH"];
  EXPECT_TRUE(depth == "0" || depth == 0) << depth;
  const std::string scripts = JobScripts(job);
  const auto commands = KestrovaCommands(scripts);

  // The code quality report is the file the analysis writes.
  const std::string quality = OutputFileOf(commands, "codequality");
  ASSERT_FALSE(quality.empty());
  EXPECT_EQ(job["artifacts"]["reports"].value("codequality", ""), quality);
  EXPECT_EQ(job["artifacts"].value("when", ""), "always");

  // The default branch keeps its whole report; a merge request fetches it from the default
  // branch's job of the same name, with the job's token, and passes it as --baseline.
  const std::string baseline = OutputFileOf(commands, "json");
  ASSERT_FALSE(baseline.empty());
  EXPECT_NE(std::find(job["artifacts"]["paths"].begin(), job["artifacts"]["paths"].end(), Json(baseline)),
            job["artifacts"]["paths"].end());
  EXPECT_NE(scripts.find("if [ \"$CI_COMMIT_BRANCH\" = \"$CI_DEFAULT_BRANCH\" ]; then\n  kestrova analyze . --output "
                         "json --max-results 0 --output-file " +
                         baseline),
            std::string::npos);
  EXPECT_NE(scripts.find("--header \"JOB-TOKEN: $CI_JOB_TOKEN\""), std::string::npos);
  EXPECT_NE(scripts.find("\"$CI_API_V4_URL/projects/$CI_PROJECT_ID/jobs/artifacts/$CI_DEFAULT_BRANCH/raw/" + baseline +
                         "?job=$CI_JOB_NAME\""),
            std::string::npos);
  EXPECT_NE(scripts.find("--output " + baseline + " \\"), std::string::npos);
  int compared = 0;
  for (const auto& argv : commands) {
    EXPECT_EQ(FlagValue(argv, "--max-results"), FlagValue(argv, "--output") == "json" ? "0" : "")
        << ::testing::PrintToString(argv);
    EXPECT_FALSE(HasFlag(argv, "--findings-level") || HasFlag(argv, "--findings-per-rule"));
    if (!HasFlag(argv, "--baseline")) continue;
    ++compared;
    EXPECT_EQ(FlagValue(argv, "--baseline"), baseline);
    EXPECT_EQ(FlagValue(argv, "--fail-on"), "warning");
  }
  EXPECT_EQ(compared, 1);

  // Merge requests and the default branch.
  std::set<std::string> rules;
  for (const Json& r : job["rules"]) rules.insert(r.value("if", ""));
  EXPECT_EQ(rules, (std::set<std::string>{"$CI_PIPELINE_SOURCE == \"merge_request_event\"",
                                          "$CI_COMMIT_BRANCH == $CI_DEFAULT_BRANCH"}));
  EXPECT_NE(scripts.find("git clone --quiet \"$KESTROVA_REPO\""), std::string::npos);
  EXPECT_NE(scripts.find("checkout --quiet \"$KESTROVA_REF\""), std::string::npos);
  EXPECT_NE(scripts.find("--target kestrova kestrova_completions\n"), std::string::npos);
  EXPECT_NE(scripts.find("cmake --install"), std::string::npos);

  // The policy is the default branch's, fetched first: a merge request pipeline may lack the branch.
  const size_t fetch = scripts.find(
      "git fetch --quiet origin \"+refs/heads/$CI_DEFAULT_BRANCH:refs/remotes/origin/$CI_DEFAULT_BRANCH\"\n");
  const size_t policy = scripts.find(
      "set -- --no-config\nif git show \"origin/$CI_DEFAULT_BRANCH:.kestrova.toml\" > /tmp/kestrova-policy.toml "
      "2>/dev/null; then\n  set -- --config /tmp/kestrova-policy.toml\nfi\n");
  ASSERT_NE(fetch, std::string::npos);
  ASSERT_NE(policy, std::string::npos);
  EXPECT_LT(fetch, policy);
  EXPECT_LT(policy, scripts.find("kestrova analyze"));
  EXPECT_LT(policy, scripts.find("kestrova review"));
  for (const auto& argv : commands) {
    if (argv[1] == "analyze") {
      EXPECT_EQ(FlagValue(argv, "--as-of"), "HEAD") << ::testing::PrintToString(argv);
    }
  }

  // A merge request's review against its target branch, fetched first; its Markdown is in the log,
  // kept, and posted as a note only with the project access token's variable set; the review's gate
  // only when its variable is "true". Both come before the analysis, whose gate ends the script.
  std::vector<std::string> stdoutTo;
  KestrovaCommands(scripts, &stdoutTo);
  const std::string target = "\"origin/$CI_MERGE_REQUEST_TARGET_BRANCH_NAME\"";
  const size_t mr = scripts.find(
      "if [ \"$CI_PIPELINE_SOURCE\" = \"merge_request_event\" ]; then\n  git fetch --quiet origin "
      "\"+refs/heads/$CI_MERGE_REQUEST_TARGET_BRANCH_NAME:refs/remotes/origin/$CI_MERGE_REQUEST_TARGET_BRANCH_NAME\" "
      "|| review=$?\nfi\nif [ \"$CI_PIPELINE_SOURCE\" = \"merge_request_event\" ] && [ \"$review\" = 0 ]; then\n"
      "  kestrova review . --base " +
      target + " --output markdown ");
  ASSERT_NE(mr, std::string::npos);
  EXPECT_LT(mr, scripts.find("kestrova analyze"));
  // A failed review ends the job, but after the code quality report.
  const size_t failed = scripts.find("if [ \"$review\" != 0 ]; then\n");
  ASSERT_NE(failed, std::string::npos);
  EXPECT_LT(scripts.find("--output codequality"), failed);
  EXPECT_NE(scripts.find("exit \"$review\"\n", failed), std::string::npos);
  std::string markdown;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (commands[i][1] != "review") continue;
    EXPECT_EQ(FlagValue(commands[i], "--base"), target);
    if (FlagValue(commands[i], "--output") == "markdown") {
      markdown = FlagValue(commands[i], "--output-file");
      EXPECT_EQ(stdoutTo[i], "");
      EXPECT_FALSE(HasFlag(commands[i], "--fail-on"));
    } else {
      EXPECT_EQ(FlagValue(commands[i], "--fail-on"), "warning");
    }
  }
  ASSERT_FALSE(markdown.empty());
  EXPECT_NE(std::find(job["artifacts"]["paths"].begin(), job["artifacts"]["paths"].end(), Json(markdown)),
            job["artifacts"]["paths"].end());
  const size_t note = scripts.find(
      "  if [ -n \"$KESTROVA_NOTE_TOKEN\" ]; then\n    curl --fail --silent --show-error --output /dev/null --request "
      "POST \\\n      --header \"PRIVATE-TOKEN: $KESTROVA_NOTE_TOKEN\" --data-urlencode \"body@" +
      markdown +
      "\" \\\n      \"$CI_API_V4_URL/projects/$CI_PROJECT_ID/merge_requests/$CI_MERGE_REQUEST_IID/notes\"\n");
  EXPECT_NE(note, std::string::npos);
  EXPECT_LT(mr, note);
  EXPECT_NE(scripts.find("if [ \"$CI_PIPELINE_SOURCE\" = \"merge_request_event\" ] && [ \"$KESTROVA_REVIEW_GATE\" = "
                         "\"true\" ]; then\n  kestrova review . --base " +
                         target),
            std::string::npos);
  EXPECT_NE(scripts.find(" libtomlplusplus-dev "), std::string::npos);
}

// The word of an example's command line that stands for the policy flags the script chose.
constexpr std::string_view kPolicyFlags = "\"$@\"";

// The words of the examples' command lines that stand for the review's base: the target branch of
// the pull or merge request, as origin has it.
const std::set<std::string> kBaseWords = {"\"origin/$GITHUB_BASE_REF\"",
                                          "\"origin/$CI_MERGE_REQUEST_TARGET_BRANCH_NAME\""};

// Every kestrova command line of the examples; stdoutTo gets each one's redirection target.
std::vector<std::vector<std::string>> ExampleCommands(std::vector<std::string>* stdoutTo = nullptr) {
  auto commands = KestrovaCommands(WorkflowScripts(ParseYaml("docs/ci/github-actions.yml")), stdoutTo);
  auto gitlab = KestrovaCommands(JobScripts(ParseYaml("docs/ci/gitlab-ci.yml").at("kestrova")), stdoutTo);
  commands.insert(commands.end(), gitlab.begin(), gitlab.end());
  return commands;
}

TEST(CiExamples, CommandsUseOnlyFlagsTheProgramHas) {
  const auto commands = ExampleCommands();
  ASSERT_GE(commands.size(), 11u);
  std::set<std::string> run;
  for (const auto& argv : commands) {
    const std::string line = ::testing::PrintToString(argv);
    // Literal words only, the policy flags and the review's base: what the test runs is what the
    // example runs.
    for (size_t i = 0; i < argv.size(); ++i) {
      if (argv[i] == kPolicyFlags || (i > 0 && argv[i - 1] == "--base" && kBaseWords.contains(argv[i]))) continue;
      EXPECT_EQ(argv[i].find_first_of("$\"'`*?;|&<>"), std::string::npos) << line;
    }
    if (argv.size() == 2 && argv[1] == "--version") continue;
    EXPECT_EQ(std::count(argv.begin(), argv.end(), kPolicyFlags), 1) << "every run takes the policy: " << line;
    ASSERT_GE(argv.size(), 3u) << line;
    const std::string& command = argv[1];
    run.insert(command);
    EXPECT_TRUE(command == "analyze" || command == "review") << line;
    EXPECT_EQ(argv[2], ".") << line;
    EXPECT_EQ(command == "review", kBaseWords.contains(FlagValue(argv, "--base"))) << line;
    for (const std::string& w : argv) {
      if (!w.starts_with("--")) continue;
      EXPECT_TRUE(Help(command).HasFlag(w)) << w << " is no flag of " << command << ": " << line;
    }
    const std::string format = FlagValue(argv, "--output");
    if (command == "analyze" || !format.empty()) {
      EXPECT_TRUE(Help(command).HasOutput(format)) << format << ": " << line;
    }
  }
  EXPECT_EQ(run, (std::set<std::string>{"analyze", "review"}));
}

// Each command run as the CI runs it, in a repository's top folder, on a change branched from the
// default branch that origin has: the default branch's report first, so that the commands comparing
// with it find it. The change edits a file without the one it always changes with, which the
// review's gate stops.
TEST(CiExamples, CommandsRunAgainstARepository) {
  TestRepo repo;
  BuildRichRepo(repo);
  repo.Git({"update-ref", "refs/remotes/origin/main", "HEAD"});
  repo.Git({"checkout", "-q", "-b", "change"});
  repo.CommitFiles({{"src/app.py", "a = 42\n"}}, "feat: a new default", kBob, 3);
  std::vector<std::string> stdoutTo;
  const auto examples = ExampleCommands(&stdoutTo);
  std::vector<size_t> order(examples.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_partition(order.begin(), order.end(),
                        [&](size_t i) { return FlagValue(examples[i], "--output") == "json"; });
  // Each as the script runs it when the default branch has no policy file, and when it has one.
  TempDir policyDir;
  const std::string policyFile = policyDir.Path() + "/kestrova-policy.toml";
  WriteFile(policyFile, "profile = \"calibrated\"\n[hotspots]\nwarning_changes = 2\n");
  for (const std::vector<std::string>& policy :
       {std::vector<std::string>{"--no-config"}, std::vector<std::string>{"--config", policyFile}}) {
    std::set<std::string> markdowns;
    for (size_t i : order) {
      std::vector<std::string> argv;
      for (const std::string& w : examples[i]) {
        if (w == kPolicyFlags) {
          argv.insert(argv.end(), policy.begin(), policy.end());
        } else {
          argv.push_back(kBaseWords.contains(w) ? "origin/main" : w);
        }
      }
      const std::string line = ::testing::PrintToString(argv);
      const std::string out = FlagValue(argv, "--output-file");
      if (!out.empty()) std::filesystem::remove(repo.Path() + "/" + out);
      const std::vector<std::string> args(argv.begin() + 1, argv.end());
      const RunResult r = RunBinary(args, {}, repo.Path());
      if (argv[1] == "review") {
        // The Markdown for the summary page and the note is written whatever the change does; the
        // gate stops this one.
        EXPECT_EQ(r.exit_code, HasFlag(argv, "--fail-on") ? 3 : 0) << line << "\n" << r.err;
        const std::string shown = !stdoutTo[i].empty() ? r.out : out.empty() ? "" : ReadFile(repo.Path() + "/" + out);
        if (FlagValue(argv, "--output") == "markdown") {
          EXPECT_TRUE(shown.starts_with("## kestrova review\n")) << line << "\n" << shown;
          EXPECT_NE(shown.find("changes with **src\\/util\\.py**"), std::string::npos)
              << "the coupled file left out: " << shown;
          markdowns.insert(shown);
        }
        continue;
      }
      // --fail-on stops the job with status 3 once the output is written.
      EXPECT_TRUE(r.exit_code == 0 || (r.exit_code == 3 && HasFlag(argv, "--fail-on"))) << line << "\n" << r.err;
      EXPECT_TRUE(stdoutTo[i].empty()) << line;
      if (out.empty()) continue;
      const std::string written = repo.Path() + "/" + out;
      ASSERT_TRUE(std::filesystem::exists(written)) << line;
      const std::string format = FlagValue(argv, "--output");
      if (format == "json") {
        const RunResult v = Validate({"schema", SourcePath("docs/report.schema.json"), written});
        EXPECT_EQ(v.exit_code, 0) << line << "\n" << v.err;
      } else if (format == "sarif") {
        const RunResult v = Validate({"sarif", written});
        EXPECT_EQ(v.exit_code, 0) << line << "\n" << v.err;
      } else if (format == "codequality") {
        EXPECT_TRUE(Json::parse(ReadFile(written)).is_array()) << line;
      }
      // A re-run of the job writes the same bytes.
      const std::string first = ReadFile(written);
      const RunResult again = RunBinary(args, {}, repo.Path());
      EXPECT_EQ(again.exit_code, r.exit_code) << line;
      EXPECT_EQ(ReadFile(written), first) << "a re-run changed " << out << ": " << line;
    }
    // GitHub's summary and GitLab's note carry the same review.
    EXPECT_EQ(markdowns.size(), 1u);
  }
}

// Every package the build needs (scripts/install-deps' build set) is one each example's job
// installs before it builds kestrova; ccache only speeds a build up.
TEST(CiExamples, InstallWhatTheBuildNeeds) {
  const RunResult listed = testing::Run({SourcePath("scripts/install-deps"), "--list", "build"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  std::vector<std::string> needed;
  std::istringstream words(listed.out);
  for (std::string w; words >> w;) {
    if (w != "ccache") needed.push_back(w);
  }
  ASSERT_FALSE(needed.empty());
  const Json action = ParseYaml("action.yml");
  std::string actionScripts;
  for (const Json& step : action["runs"]["steps"]) actionScripts += step.value("run", "") + "\n";
  const std::pair<std::string, std::string> scripts[] = {
      {"docs/ci/github-actions.yml", WorkflowScripts(ParseYaml("docs/ci/github-actions.yml"))},
      {"docs/ci/gitlab-ci.yml", JobScripts(ParseYaml("docs/ci/gitlab-ci.yml").at("kestrova"))},
      {"action.yml", actionScripts},
  };
  for (const auto& [file, script] : scripts) {
    const size_t install = script.find("apt-get install");
    ASSERT_NE(install, std::string::npos) << file;
    // The install command runs to its end of line, its continued lines included.
    std::string command;
    for (size_t at = install;;) {
      const size_t nl = script.find('\n', at);
      std::string line = script.substr(at, nl - at);
      const bool continued = line.ends_with("\\");
      command += " " + (continued ? line.substr(0, line.size() - 1) : line) + " ";
      if (!continued || nl == std::string::npos) break;
      at = nl + 1;
    }
    for (const std::string& package : needed) {
      EXPECT_NE(command.find(" " + package + " "), std::string::npos) << file << " does not install " << package;
    }
  }
}

// ---- The composite action ----

// What running the action's steps gave: the status of the step that ended the run (0 when every
// step passed), its name, and each step's outputs by step id.
struct ActionRun {
  int status = 0;
  std::string step, err;
  std::map<std::string, std::map<std::string, std::string>> outputs;
};

// The action's steps run as GitHub runs a composite action's: each `run` by bash with its `env`,
// every `${{ }}` expression put in from the inputs (given, else their defaults) and the run's
// context; a `uses` step is left to GitHub. An expression the test does not know fails it: the action
// may use only these.
ActionRun RunAction(const Json& action, const std::map<std::string, std::string>& given, bool pullRequest,
                    const std::string& repo, const std::string& temp) {
  ActionRun run;
  const auto expression = [&](std::string e) -> std::string {
    e = std::regex_replace(e, std::regex("^\\s+|\\s+$"), "");
    std::smatch m;
    if (std::regex_match(e, m, std::regex(R"(inputs\.([a-z-]+))"))) {
      const std::string name = m[1];
      EXPECT_TRUE(action["inputs"].contains(name)) << e;
      const auto it = given.find(name);
      return it != given.end() ? it->second : action["inputs"][name].value("default", "");
    }
    if (std::regex_match(e, m, std::regex(R"(steps\.([a-z-]+)\.outputs\.([a-z-]+))"))) return run.outputs[m[1]][m[2]];
    if (e == "github.action_path") return SourcePath("");
    if (e == "github.event.repository.default_branch") return "main";
    ADD_FAILURE() << "an expression the test does not know: " << e;
    return "";
  };
  const auto substitute = [&](const std::string& text) {
    std::string out;
    std::string::size_type at = 0;
    for (auto open = text.find("${{"); open != std::string::npos; open = text.find("${{", at)) {
      const auto close = text.find("}}", open);
      out += text.substr(at, open - at) + expression(text.substr(open + 3, close - open - 3));
      at = close + 2;
    }
    return out + text.substr(at);
  };
  const std::string binDir = std::filesystem::path(KESTROVA_BINARY).parent_path().string();
  const std::string summary = temp + "/summary.md";
  int index = 0;
  for (const Json& step : action["runs"]["steps"]) {
    const std::string name = step.value("name", "");
    if (step.contains("if")) {
      std::smatch m;
      const std::string cond = step["if"];
      if (!std::regex_match(cond, m, std::regex(R"(inputs\.([a-z-]+) == '([a-z]+)')"))) {
        ADD_FAILURE() << name << ": a condition the test does not know: " << cond;
        continue;
      }
      if (expression("inputs." + m[1].str()) != m[2].str()) continue;
    }
    if (step.contains("uses")) {
      for (const auto& [key, value] : step["with"].items()) substitute(value.get<std::string>());
      continue;
    }
    const std::string script = step.value("run", "");
    EXPECT_EQ(script.find("${{"), std::string::npos) << name << ": an input is put into the script's text";
    const std::string outputs = temp + "/output-" + std::to_string(index++);
    WriteFile(outputs, "");
    std::vector<std::pair<std::string, std::string>> env = {
        {"PATH", binDir + ":" + std::string(std::getenv("PATH"))},
        {"RUNNER_TEMP", temp},
        {"GITHUB_OUTPUT", outputs},
        {"GITHUB_STEP_SUMMARY", summary},
        {"GITHUB_BASE_REF", pullRequest ? "main" : ""},
        {"GITHUB_EVENT_NAME", pullRequest ? "pull_request" : "push"},
        {"GIT_CONFIG_GLOBAL", temp + "/gitconfig"},
    };
    if (step.contains("env")) {
      for (const auto& [key, value] : step["env"].items()) env.emplace_back(key, substitute(value.get<std::string>()));
    }
    EXPECT_EQ(step.value("shell", ""), "bash") << name;
    const RunResult r = testing::Run({"bash", "--noprofile", "--norc", "-eo", "pipefail", "-c", script}, env, repo);
    std::istringstream lines(ReadFile(outputs));
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      if (eq != std::string::npos && step.contains("id"))
        run.outputs[step["id"]][line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (r.exit_code != 0) {
      run.status = r.exit_code;
      run.step = name;
      run.err = r.err;
      return run;
    }
  }
  return run;
}

// The default branch keeps its whole report; a pull request on it is compared with that report and
// reviewed, its review in the summary page, and the job fails at the end on the review's finding,
// after the SARIF was written and the review shown.
TEST(CompositeAction, RunsOnAPushAndOnAPullRequest) {
  const Json action = ParseYaml("action.yml");
  ASSERT_EQ(action["runs"].value("using", ""), "composite");
  TestRepo repo;
  BuildRichRepo(repo);
  repo.Git({"remote", "add", "origin", repo.Path()});
  repo.Git({"fetch", "-q", "origin"});
  TempDir temp;

  const ActionRun push = RunAction(action, {{"install", "false"}, {"json-file", "kestrova-baseline.json"}}, false,
                                   repo.Path(), temp.Path());
  ASSERT_EQ(push.status, 0) << push.step << ": " << push.err;
  EXPECT_EQ(push.outputs.at("analyze").at("sarif-file"), "kestrova.sarif");
  EXPECT_EQ(Validate({"sarif", repo.Path() + "/kestrova.sarif"}).exit_code, 0);
  EXPECT_EQ(
      Validate({"schema", SourcePath("docs/report.schema.json"), repo.Path() + "/kestrova-baseline.json"}).exit_code,
      0);
  EXPECT_FALSE(std::filesystem::exists(temp.Path() + "/summary.md")) << "a push is not reviewed";

  repo.Git({"checkout", "-q", "-b", "change"});
  repo.CommitFiles({{"src/app.py", "a = 42\n"}}, "feat: a new default", kBob, 3);
  std::filesystem::remove(repo.Path() + "/kestrova.sarif");
  TempDir policyDir;
  const std::string policy = policyDir.Path() + "/policy.toml";
  WriteFile(policy, "profile = \"calibrated\"\n");
  const ActionRun pr = RunAction(
      action,
      {{"install", "false"}, {"baseline", "kestrova-baseline.json"}, {"review-fail-on", "warning"}, {"config", policy}},
      true, repo.Path(), temp.Path());
  EXPECT_EQ(pr.status, 3) << pr.step << ": " << pr.err;
  EXPECT_EQ(pr.step, "Gate");
  EXPECT_NE(pr.err.find("a finding of the review reached the review-fail-on level"), std::string::npos) << pr.err;
  const std::string shown = ReadFile(temp.Path() + "/summary.md");
  EXPECT_TRUE(shown.starts_with("## kestrova review\n")) << shown;
  EXPECT_NE(shown.find("changes with **src\\/util\\.py**"), std::string::npos) << shown;
  EXPECT_EQ(ReadFile(repo.Path() + "/" + pr.outputs.at("review").at("review-file")), shown);
  const Json sarif = Json::parse(ReadFile(repo.Path() + "/kestrova.sarif"));
  EXPECT_EQ(sarif["runs"][0]["properties"]["policy"]["profile"], "calibrated") << "the policy given is read";

  // A failure of the run itself ends the action there, with kestrova's status.
  const ActionRun broken =
      RunAction(action, {{"install", "false"}, {"baseline", "missing.json"}}, true, repo.Path(), temp.Path());
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.step, "Analyse");
}

}  // namespace
}  // namespace kestrova
