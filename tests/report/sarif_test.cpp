// The reports for code-scanning tools (analyze --output sarif and --output codequality), read as
// the tools read them: validated, located, fingerprinted and compared with a baseline.
#include "report/sarif.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>

#include "analyses/ai_governance/ai_governance.h"
#include "analyses/complexity_churn/complexity_churn.h"
#include "analyses/dead_code/dead_code.h"
#include "analyses/hotspots/hotspots.h"
#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyses/merge_discipline/merge_discipline.h"
#include "analyses/temporal_coupling/temporal_coupling.h"
#include "analyzer/analyzer.h"
#include "analyzer/baseline.h"
#include "git/git.h"
#include "platform/context.h"
#include "report/code_quality.h"
#include "support/repo.h"
#include "support/validate.h"

namespace kestrova::report {
namespace {

using platform::Json;
using testing::ReadFile;
using testing::RunBinary;
using testing::RunResult;
using testing::TempDir;
using testing::TestRepo;

const testing::Author kBob = {"Bob", "bob@example.com"};

// Text as a tool reads it; text that is not JSON (invalid UTF-8 included) fails the test.
Json parse(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    ADD_FAILURE() << "not JSON: " << e.what() << "\n" << text.substr(0, 400);
    return Json();
  }
}

// What sarif and codequality leave out by default is carried by these.
const std::vector<std::string> kEverything = {"--findings-level", "info", "--findings-per-rule", "0"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Json analyze(const std::string& repo, const std::string& format, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"analyze", repo, "-q", "--output", format};
  args.insert(args.end(), extra.begin(), extra.end());
  const RunResult r = RunBinary(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return parse(r.out);
}

const Json& resultsOf(const Json& log) {
  return log["runs"][0]["results"];
}

std::string uriOf(const Json& location) {
  return location["physicalLocation"]["artifactLocation"]["uri"].get<std::string>();
}

// The bytes a relative URI reference names.
std::string decoded(const std::string& uri) {
  std::string out;
  for (size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) != 0 &&
        std::isxdigit(static_cast<unsigned char>(uri[i + 2])) != 0) {
      out += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += uri[i];
    }
  }
  return out;
}

// A string as the JSON writer writes it: invalid UTF-8 replaced.
std::string written(const std::string& s) {
  return Json::parse(platform::WriteJSON(Json(s), -1)).get<std::string>();
}

std::string fingerprintOf(const Json& result) {
  return result["partialFingerprints"][std::string(kFingerprintKey)].get<std::string>();
}

// Paths a URI has to encode, and their URIs.
struct HostilePath {
  std::string path, uri;
};
const std::vector<HostilePath> kHostile = {
    {"with space.py", "with%20space.py"},
    {"100%.py", "100%25.py"},
    {"a#b.py", "a%23b.py"},
    {"q?x.py", "q%3Fx.py"},
    {"a:b.py", "a%3Ab.py"},  // not a scheme
    {"-lead.py", "-lead.py"},
    {"dir/\xc3\xbc.py", "dir/%C3%BC.py"},
    // Two names that the JSON text writes alike, as bad\ufffd.py.
    {"bad\xfe.py", "bad%FE.py"},
    {"bad\xff.py", "bad%FF.py"},
};

// Files changed often, together, mostly by one author, untouched for long; and hostile names.
class CiReports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = new TestRepo();
    repo_->CommitFiles({{"docs/old.py", "1\n"}, {"lib/legacy.py", "1\n"}, {"README.md", "app\n"}}, "chore: import", {},
                       500);
    std::map<std::string, std::string> hostile;
    for (const HostilePath& h : kHostile) hostile[h.path] = "1\n";
    hostile["src/app.py"] = "1\n";
    hostile["src/app_test.py"] = "1\n";
    repo_->CommitFiles(hostile, "feat: start", {}, 100);
    repo_->CommitFiles({{"src/app.py", "2\n"}, {"src/app_test.py", "2\n"}}, "feat: more", {}, 80);
    repo_->CommitFiles(
        {{"src/app.py", "3\n"}, {"src/app_test.py", "3\n"}, {"with space.py", "2\n"}, {"100%.py", "2\n"}}, "fix: app",
        {}, 60);
    repo_->CommitFiles({{"src/app.py", "4\n"}}, "fix: again", kBob, 40);
  }
  static void TearDownTestSuite() {
    delete repo_;
    repo_ = nullptr;
  }
  static TestRepo* repo_;
};
TestRepo* CiReports::repo_ = nullptr;

// The SARIF multitool's own rules and GitHub code scanning's (which refuses a result without a
// location, among others). It exits 0 whatever it finds, and says its findings in a SARIF log of
// its own: none may be an error (a finding without a level is a warning).
void expectMultitoolFindsNoError(const std::string& sarif) {
  const std::string multitool =
      testing::SourcePath("tools/validate/node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool");
  const std::string findings = sarif + ".multitool.sarif";
  const RunResult mt = testing::Run(
      {multitool, "validate", "--rule-kind", "Gh;Sarif", "-j",
       testing::SourcePath("tools/validate/node_modules/@microsoft/sarif-multitool-linux/sarif-2.1.0.json"), "-o",
       findings, sarif},
      {{"DOTNET_CLI_TELEMETRY_OPTOUT", "1"}});
  ASSERT_EQ(mt.exit_code, 0) << mt.out << mt.err;
  const Json said = parse(ReadFile(findings));
  for (const Json& f : resultsOf(said)) {
    EXPECT_NE(f.value("level", "warning"), "error") << f.dump();
  }
}

TEST_F(CiReports, BothFormatsPassTheirValidators) {
  TempDir d;
  const std::string sarif = d.Path() + "/report.sarif", cq = d.Path() + "/gl-code-quality.json";
  for (const auto& [format, file] : {std::pair{"sarif", sarif}, std::pair{"codequality", cq}}) {
    const RunResult toFile =
        RunBinary(with({"analyze", repo_->Path(), "-q", "--output", format, "--output-file", file}, kEverything));
    ASSERT_EQ(toFile.exit_code, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(toFile.err, "");
    // The same text as on standard output.
    EXPECT_EQ(ReadFile(file), RunBinary(with({"analyze", repo_->Path(), "-q", "--output", format}, kEverything)).out)
        << format;
  }

  // A rule per analysis, each with its texts (which the schema would take empty).
  const Json rules = parse(ReadFile(sarif))["runs"][0]["tool"]["driver"]["rules"];
  ASSERT_EQ(rules.size(), analyzer::Analyses().size());
  for (const Json& r : rules) {
    EXPECT_NE(analyzer::FindAnalysis(r["id"].get<std::string>()), nullptr) << r.dump();
    for (const Json& text :
         {r["name"], r["shortDescription"]["text"], r["fullDescription"]["text"], r["help"]["text"]}) {
      EXPECT_FALSE(text.get<std::string>().empty()) << r.dump();
    }
  }

  const RunResult schema = testing::Validate({"sarif", sarif});
  EXPECT_EQ(schema.exit_code, 0) << schema.err;
  const RunResult gitlab =
      testing::Validate({"schema", testing::SourcePath("tests/report/gitlab_code_quality.schema.json"), cq});
  EXPECT_EQ(gitlab.exit_code, 0) << gitlab.err;

  expectMultitoolFindsNoError(sarif);
}

// Carrying everything, every item the JSON report lists (after --max-results) is one result at its
// file, in both formats, with one fingerprint of its own; the sections of the whole repository are
// shown at its README, and say so.
TEST_F(CiReports, OneFindingPerListedItemAtItsFiles) {
  const std::vector<std::string> cap = {"--max-results", "4"};
  const Json report = analyze(repo_->Path(), "json", cap);
  const Json log = analyze(repo_->Path(), "sarif", with(cap, kEverything));
  const Json issues = analyze(repo_->Path(), "codequality", with(cap, kEverything));
  std::map<std::string, std::vector<const Json*>> byRule;
  for (const Json& r : resultsOf(log)) byRule[r["ruleId"].get<std::string>()].push_back(&r);

  size_t expected = 0;
  for (const analyzer::Analysis& a : analyzer::Analyses()) {
    const std::vector<const Json*>& results = byRule[std::string(a.Name)];
    if (a.Identity.empty()) {
      // This fixture's repository sections all have something to say.
      ASSERT_EQ(results.size(), 1u) << a.Name;
      EXPECT_EQ(uriOf((*results[0])["locations"][0]), "README.md") << a.Name;
      EXPECT_THAT((*results[0])["message"]["text"].get<std::string>(),
                  ::testing::HasSubstr("about the repository as a whole, not about README.md"));
      ++expected;
      continue;
    }
    const Json& items = report["results"][std::string(a.Name)]["items"];
    ASSERT_EQ(results.size(), items.size()) << a.Name;
    EXPECT_LE(items.size(), 4u);
    for (size_t i = 0; i < items.size(); ++i) {
      const Json& r = *results[i];
      std::vector<std::string> files = {uriOf(r["locations"][0])};
      for (const Json& l : r.value("relatedLocations", Json::array())) files.push_back(uriOf(l));
      ASSERT_EQ(files.size(), a.Identity.size()) << r.dump();
      for (size_t k = 0; k < files.size(); ++k) {
        EXPECT_EQ(written(decoded(files[k])), items[i][std::string(a.Identity[k])]) << r.dump();
      }
      EXPECT_EQ(r["locations"][0]["physicalLocation"]["artifactLocation"]["uriBaseId"], "%SRCROOT%");
      EXPECT_EQ(r["locations"][0]["physicalLocation"]["region"]["startLine"], 1);
      // The message names the file, and its figures are properties.
      EXPECT_NE(r["message"]["text"].get<std::string>().find(items[i][std::string(a.Identity[0])].get<std::string>()),
                std::string::npos)
          << r.dump();
      EXPECT_FALSE(r["properties"].empty());
    }
    expected += items.size();
  }
  EXPECT_EQ(resultsOf(log).size(), expected);

  // Code Quality: the same findings in the same order, with the same fingerprints.
  ASSERT_EQ(issues.size(), expected);
  std::set<std::string> distinct;
  for (size_t i = 0; i < issues.size(); ++i) {
    const Json& r = resultsOf(log)[i];
    EXPECT_EQ(issues[i]["fingerprint"], fingerprintOf(r));
    EXPECT_EQ(issues[i]["check_name"], r["ruleId"]);
    EXPECT_EQ(issues[i]["description"], r["message"]["text"]);
    const std::string path = issues[i]["location"]["path"].get<std::string>();
    EXPECT_EQ(path, written(decoded(uriOf(r["locations"][0]))));
    distinct.insert(fingerprintOf(r));
  }
  EXPECT_EQ(distinct.size(), issues.size());
}

TEST_F(CiReports, HostilePathsKeepTheirURIsAndFingerprints) {
  const Json log = analyze(repo_->Path(), "sarif", kEverything);
  const Json issues = analyze(repo_->Path(), "codequality", kEverything);
  std::map<std::string, std::string> fingerprint;  // hotspot's URI -> fingerprint
  for (const Json& r : resultsOf(log)) {
    if (r["ruleId"] == "hotspots") fingerprint[uriOf(r["locations"][0])] = fingerprintOf(r);
  }
  std::set<std::string> paths;
  for (const Json& i : issues) {
    if (i["check_name"] == "hotspots") paths.insert(i["location"]["path"].get<std::string>());
  }
  std::set<std::string> distinct;
  for (const HostilePath& h : kHostile) {
    ASSERT_TRUE(fingerprint.contains(h.uri)) << h.uri;
    EXPECT_EQ(decoded(h.uri), h.path);
    EXPECT_TRUE(paths.contains(written(h.path))) << h.uri;
    distinct.insert(fingerprint[h.uri]);
  }
  // bad\xfe.py and bad\xff.py are different files, and different findings.
  EXPECT_EQ(distinct.size(), kHostile.size());

  // A pair of coupled files names both.
  bool pair = false;
  for (const Json& r : resultsOf(log)) {
    if (r["ruleId"] != "temporal_coupling") continue;
    const std::set<std::string> both = {uriOf(r["locations"][0]), uriOf(r["relatedLocations"][0])};
    pair = pair || both == std::set<std::string>{"with%20space.py", "100%25.py"};
  }
  EXPECT_TRUE(pair) << log.dump(2);
}

// A file deleted since it was changed stays in the lists (hotspots, silos, coupled pairs), but
// code scanning is pointed only at files that exist at HEAD: their results are left out, and the
// SARIF run says how many; a report that does not know the files at HEAD keeps them all.
TEST(CiReportsAtHead, FilesDeletedSinceAreLeftOut) {
  TestRepo repo;
  for (int i = 0; i < 4; ++i) {
    repo.CommitFiles({{"kept.py", std::to_string(i) + "\n"}, {"gone.py", std::to_string(i) + "\n"}},
                     "fix: both " + std::to_string(i), {}, 40.0 - i);
  }
  repo.Remove("gone.py");
  repo.Commit("chore: drop gone.py", {}, 10);
  const Json report = analyze(repo.Path(), "json");
  int64_t naming = 0, kept = 0;  // items naming the deleted file, and the others
  for (const analyzer::Analysis& a : analyzer::Analyses()) {
    if (a.Identity.empty()) continue;
    for (const Json& item : report["results"][std::string(a.Name)]["items"]) {
      bool gone = false;
      for (std::string_view field : a.Identity) gone = gone || item[std::string(field)] == "gone.py";
      ++(gone ? naming : kept);
    }
  }
  ASSERT_GE(naming, 3) << report.dump(2);  // a hotspot, a silo and a pair at least
  ASSERT_GE(kept, 1);

  TempDir d;
  const std::string sarif = d.Path() + "/report.sarif";
  ASSERT_EQ(RunBinary(with({"analyze", repo.Path(), "-q", "--output", "sarif", "--output-file", sarif}, kEverything))
                .exit_code,
            0);
  const Json log = parse(ReadFile(sarif));
  const Json issues = analyze(repo.Path(), "codequality", kEverything);
  std::set<std::string> files;
  int64_t located = 0;  // results of the lists
  for (const Json& r : resultsOf(log)) {
    ASSERT_TRUE(r.contains("locations")) << r.dump();
    files.insert(uriOf(r["locations"][0]));
    if (analyzer::FindAnalysis(r["ruleId"].get<std::string>())->Identity.empty()) continue;
    ++located;
    for (const Json& l : r.value("relatedLocations", Json::array())) files.insert(uriOf(l));
  }
  EXPECT_EQ(files, (std::set<std::string>{"kept.py"}));
  EXPECT_EQ(located, kept);
  EXPECT_EQ(log["runs"][0]["properties"]["resultsLeftOutNotAtHead"], naming);
  ASSERT_EQ(issues.size(), resultsOf(log).size());
  for (const Json& i : issues) EXPECT_NE(i["location"]["path"], "gone.py") << i.dump();
  const RunResult schema = testing::Validate({"sarif", sarif});
  EXPECT_EQ(schema.exit_code, 0) << schema.err;
  expectMultitoolFindsNoError(sarif);

  // Built by hand, with no files at HEAD: every item is a result, as before.
  analyzer::Report byHand;
  byHand.Results["hotspots"] = analyzer::Result("hotspots", std::vector<analyzer::HotspotItem>{{"gone.py", 4, 0.8}});
  for (const bool knows : {false, true}) {
    if (knows) byHand.TrackedAtHead = std::make_shared<const std::unordered_set<std::string>>();
    auto hand = SARIFLog(byHand, "test", FindingsCut::Everything());
    ASSERT_TRUE(hand) << hand.error().Message();
    auto cq = CodeQualityIssues(byHand, FindingsCut::Everything());
    ASSERT_TRUE(cq) << cq.error().Message();
    size_t atFile = 0;
    for (const Json& r : resultsOf(*hand)) atFile += r.contains("locations") ? 1 : 0;
    EXPECT_EQ(atFile, knows ? 0u : 1u) << knows;
    EXPECT_EQ(hand->at("runs")[0].contains("properties"), knows);
    size_t cqAtFile = 0;
    for (const Json& i : *cq) cqAtFile += i["location"]["path"] == "gone.py" ? 1 : 0;
    EXPECT_EQ(cqAtFile, knows ? 0u : 1u) << knows;
  }
}

// A report of one analysis's result.
analyzer::Report only(analyzer::Result r) {
  analyzer::Report report;
  report.Results[r.Name] = std::move(r);
  return report;
}

// An item of a list at its own level, by the rules its result was judged by; a section of the whole
// repository at its severity.
TEST(CiReportLevels, EachItemAtItsOwnLevel) {
  using namespace analyzer;
  const std::vector<DeadFileItem> deadFiles = {{"a.py", "2020-01-01"}};
  auto withRules = [](Result r, int64_t warningChanges) {
    auto rules = std::make_shared<policy::Policy>();
    rules->Hotspots.WarningChanges = warningChanges;
    r.Rules = rules;
    return r;
  };
  struct Case {
    std::string name;
    Result result;
    std::vector<std::string> levels;  // per result, SARIF's
  };
  const std::vector<Case> cases = {
      {"hotspots by their own changes",
       Result("hotspots", std::vector<HotspotItem>{{"a.py", 20, 0.5}, {"b.py", 8, 0.2}, {"c.py", 7, 0.1}}),
       {"error", "warning", "note"}},
      {"hotspots by the rules of the result",
       withRules(Result("hotspots", std::vector<HotspotItem>{{"a.py", 3, 0.5}}), 3),
       {"warning"}},
      {"complexity × churn: often changed is a warning, never an error",
       Result("complexity_churn",
              std::vector<ComplexityChurnItem>{{"a.py", 40, 3000, 120000}, {"b.py", 7, 3000, 21000}}),
       {"warning", "note"}},
      {"silos on busy and quiet files",
       Result("knowledge_silos", std::vector<SiloItem>{{"a.py", "Ann", 8, 8, 1.0}, {"b.py", "Ann", 3, 3, 1.0}},
              Summary{{"silos_found", int64_t{2}}, {"files_analyzed", int64_t{2}}}),
       {"warning", "note"}},
      {"pairs by their shared commits",
       Result("temporal_coupling", std::vector<CouplingItem>{{"a.py", "b.py", 8, 0.9}, {"c.py", "d.py", 2, 1.0}},
              Summary{{"pairs_above_threshold", int64_t{2}}}),
       {"warning", "note"}},
      {"a dead file is a note, even where most files are dead",
       Result("dead_code", deadFiles, Summary{{"tracked_files", int64_t{2}}, {"dead_total", int64_t{2}}}),
       {"note"}},
      {"weak merge discipline",
       Result("merge_discipline", MergeDisciplineItem{10, 8, 0.8, 1, 0.1, 1},
              Summary{{"discipline_signal", "weak"}, {"total_merges", int64_t{10}}}),
       {"error"}},
      {"governed AI",
       Result("ai_governance", AIGovernanceItem{}, Summary{{"governance_signal", "governed"}}),
       {"note"}},
      {"no AI data: nothing to say",
       Result("ai_governance", AIGovernanceItem{}, Summary{{"governance_signal", "no_data"}}),
       {}},
  };
  const std::map<std::string, std::string> gitlab = {{"error", "critical"}, {"warning", "major"}, {"note", "info"}};
  for (const Case& c : cases) {
    const Report report = only(c.result);
    auto log = SARIFLog(report, "0.0.0", report::FindingsCut::Everything());
    auto issues = CodeQualityIssues(report, report::FindingsCut::Everything());
    ASSERT_TRUE(log && issues) << c.name;
    ASSERT_EQ(resultsOf(*log).size(), c.levels.size()) << c.name;
    ASSERT_EQ(issues->size(), c.levels.size()) << c.name;
    for (size_t i = 0; i < c.levels.size(); ++i) {
      EXPECT_EQ(resultsOf(*log)[i]["level"], c.levels[i]) << c.name << " " << i;
      EXPECT_EQ((*issues)[i]["severity"], gitlab.at(c.levels[i])) << c.name << " " << i;
    }
  }
}

// By default the reports carry the findings at warning or above, at most so many per rule, in the
// lists' order; the SARIF run counts what was left out and why.
TEST(CiReportLevels, TheCutKeepsTheTopOfEachRule) {
  using namespace analyzer;
  Report report;
  report.Results["hotspots"] = Result(
      "hotspots", std::vector<HotspotItem>{
                      {"a.py", 30, 0.3}, {"b.py", 9, 0.1}, {"c.py", 8, 0.1}, {"d.py", 2, 0.1}, {"e.py", 1, 0.1}});
  report.Results["dead_code"] = Result("dead_code", std::vector<DeadFileItem>{{"f.py", "2020-01-01"}},
                                       Summary{{"tracked_files", int64_t{2}}, {"dead_total", int64_t{2}}});
  struct Case {
    std::string name;
    report::FindingsCut cut;
    std::vector<std::string> files;
    int64_t belowLevel, overCap;
  };
  const std::vector<Case> cases = {
      {"the default", {}, {"a.py", "b.py", "c.py"}, 3, 0},
      {"two per rule", {Severity(SeverityWarning), 2}, {"a.py", "b.py"}, 3, 1},
      {"critical only", {Severity(SeverityCritical), 0}, {"a.py"}, 5, 0},
      {"everything", report::FindingsCut::Everything(), {"a.py", "b.py", "c.py", "d.py", "e.py", "f.py"}, 0, 0},
      {"every level, one per rule", {Severity(SeverityInfo), 1}, {"a.py", "f.py"}, 0, 4},
  };
  for (const Case& c : cases) {
    auto log = SARIFLog(report, "0.0.0", c.cut);
    auto issues = CodeQualityIssues(report, c.cut);
    ASSERT_TRUE(log && issues) << c.name;
    std::vector<std::string> files, paths;
    for (const Json& r : resultsOf(*log)) files.push_back(uriOf(r["locations"][0]));
    for (const Json& i : *issues) paths.push_back(i["location"]["path"].get<std::string>());
    EXPECT_EQ(files, c.files) << c.name;
    EXPECT_EQ(paths, c.files) << c.name;
    const Json properties = (*log)["runs"][0].value("properties", Json::object());
    EXPECT_EQ(properties.value("resultsLeftOutBelowLevel", int64_t{0}), c.belowLevel) << c.name;
    EXPECT_EQ(properties.value("resultsLeftOutOverCap", int64_t{0}), c.overCap) << c.name;
  }
}

// A finding of the whole repository is shown at the file nearest the top, a README first.
TEST(CiReportLevels, TheRepositoryIsShownAtItsReadme) {
  struct Case {
    std::vector<std::string> tracked;
    std::optional<std::string> shown;
  };
  const std::vector<Case> cases = {
      {{"src/a.py", "docs/README.md", "Readme.rst", "b.py"}, "Readme.rst"},
      {{"src/a.py", "docs/README.md", "b.py", "a.py"}, "a.py"},
      {{"src/README", "src/a.py", "lib/z/y.py"}, "src/README"},
      {{"readmeish.py", "z.py"}, "readmeish.py"},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    analyzer::Report report;
    report.TrackedAtHead = std::make_shared<const std::unordered_set<std::string>>(c.tracked.begin(), c.tracked.end());
    EXPECT_EQ(report::RepositoryFile(report), c.shown) << ::testing::PrintToString(c.tracked);
  }
  EXPECT_EQ(report::RepositoryFile(analyzer::Report()), std::nullopt);
}

// Two runs around a change: the baseline's report read back from its JSON, as --baseline reads it,
// and this run's.
class TwoRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = new TestRepo();
    repo_->CommitFiles({{"docs/old.py", "1\n"}, {"lib/legacy.py", "1\n"}}, "chore: import", {}, 500);
    for (int i = 0; i < 4; ++i) {
      repo_->CommitFiles({{"src/app.py", std::to_string(i)}, {"src/app_test.py", std::to_string(i)}},
                         i % 2 ? "fix: app" : "feat: app", {}, 90 - i * 10);
    }
    before_ = new Json(analyze(repo_->Path(), "sarif", kEverything));
    beforeIssues_ = new Json(analyze(repo_->Path(), "codequality", kEverything));
    const RunResult json = RunBinary({"analyze", repo_->Path(), "-q", "--output", "json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    baseline_ = new std::string(json.out);
    // Figures move (app.py changes again, every share of the window's commits moves), a file comes
    // and a file goes.
    repo_->CommitFiles({{"src/app.py", "again"}, {"src/new.py", "1\n"}}, "feat: new", {}, 5);
    repo_->Remove("docs/old.py");
    repo_->Commit("chore: drop old", {}, 4);
    after_ = new Json(analyze(repo_->Path(), "sarif", kEverything));
    afterIssues_ = new Json(analyze(repo_->Path(), "codequality", kEverything));
  }
  static void TearDownTestSuite() {
    delete repo_;
    delete before_;
    delete after_;
    delete beforeIssues_;
    delete afterIssues_;
    delete baseline_;
  }
  // Results by rule and file ("" for the repository as a whole).
  static std::map<std::pair<std::string, std::string>, const Json*> byFinding(const Json& log) {
    std::map<std::pair<std::string, std::string>, const Json*> out;
    for (const Json& r : resultsOf(log)) {
      const bool whole = analyzer::FindAnalysis(r["ruleId"].get<std::string>())->Identity.empty();
      const std::string file = whole ? "" : uriOf(r["locations"][0]);
      const bool added = out.emplace(std::pair{r["ruleId"].get<std::string>(), file}, &r).second;
      EXPECT_TRUE(added || r["ruleId"] == "temporal_coupling") << r.dump();
    }
    return out;
  }
  static TestRepo* repo_;
  static Json *before_, *after_, *beforeIssues_, *afterIssues_;
  static std::string* baseline_;
};
TestRepo* TwoRuns::repo_ = nullptr;
Json* TwoRuns::before_ = nullptr;
Json* TwoRuns::after_ = nullptr;
Json* TwoRuns::beforeIssues_ = nullptr;
Json* TwoRuns::afterIssues_ = nullptr;
std::string* TwoRuns::baseline_ = nullptr;

TEST_F(TwoRuns, FingerprintsNameFindingsNotFigures) {
  const auto before = byFinding(*before_), after = byFinding(*after_);
  size_t kept = 0, moved = 0;
  for (const auto& [finding, was] : before) {
    auto now = after.find(finding);
    if (now == after.end()) continue;
    ++kept;
    EXPECT_EQ(fingerprintOf(*now->second), fingerprintOf(*was)) << finding.first << " " << finding.second;
    if (now->second->value("properties", Json()) != was->value("properties", Json())) ++moved;
  }
  EXPECT_GE(kept, 8u);
  EXPECT_GE(moved, 4u);  // the shares of the window's commits, velocity's counts

  for (const Json* issues : {beforeIssues_, afterIssues_}) {
    std::set<std::string> distinct;
    for (const Json& i : *issues) distinct.insert(i["fingerprint"].get<std::string>());
    EXPECT_EQ(distinct.size(), issues->size());
  }
  // The same file under two rules is two findings.
  EXPECT_NE(fingerprintOf(*after.at({"hotspots", "src/app.py"})),
            fingerprintOf(*after.at({"complexity_churn", "src/app.py"})));
}

TEST_F(TwoRuns, BaselineStatesAgainstTheEarlierReport) {
  auto base = analyzer::ReadReport(*baseline_, "base.json");
  ASSERT_TRUE(base) << base.error().Message();
  base->Results.erase("ai_governance");  // a section the baseline did not have
  auto current = analyzer::RunAll(Context::Background(), git::Git(repo_->Path()), 12, 50, 50000,
                                  analyzer::DefaultFileExtensions());
  ASSERT_TRUE(current) << current.error().Message();
  current->Baseline = std::make_shared<analyzer::Comparison>(analyzer::Compare(*base, *current, "base.json"));

  auto log = SARIFLog(*current, "0.0.0", FindingsCut::Everything());
  ASSERT_TRUE(log);
  TempDir d;
  testing::WriteFile(d.Path() + "/baseline.sarif", platform::WriteJSON(*log, 2));
  const RunResult valid = testing::Validate({"sarif", d.Path() + "/baseline.sarif"});
  EXPECT_EQ(valid.exit_code, 0) << valid.err;
  expectMultitoolFindsNoError(d.Path() + "/baseline.sarif");

  const auto results = byFinding(*log);
  struct Case {
    std::string rule, file, state;
  };
  const std::vector<Case> cases = {
      {"hotspots", "src/new.py", "new"},
      {"hotspots", "src/app.py", "updated"},
      {"dead_code", "lib/legacy.py", "unchanged"},
      {"dead_code", "docs/old.py", "absent"},
      {"velocity_trend", "", "updated"},
      {"merge_discipline", "", "unchanged"},
      {"ai_governance", "", "new"},
  };
  for (const Case& c : cases) {
    auto it = results.find({c.rule, c.file});
    ASSERT_NE(it, results.end()) << c.rule << " " << c.file;
    EXPECT_EQ(it->second->value("baselineState", ""), c.state) << c.rule << " " << c.file;
  }
  for (const Json& r : resultsOf(*log)) EXPECT_TRUE(r.contains("baselineState")) << r.dump();

  // A resolved item is the finding it was: its fingerprint and level in the earlier run.
  const Json& gone = *results.at({"dead_code", "docs/old.py"});
  const Json& was = *byFinding(*before_).at({"dead_code", "docs/old.py"});
  EXPECT_EQ(fingerprintOf(gone), fingerprintOf(was));
  EXPECT_EQ(gone["level"], was["level"]);
  EXPECT_EQ(gone["message"], was["message"]);

  // Code Quality leaves the comparison to GitLab: this run's findings only, no state.
  auto issues = CodeQualityIssues(*current, FindingsCut::Everything());
  ASSERT_TRUE(issues);
  EXPECT_EQ(issues->size(), resultsOf(*log).size() - 1);
  for (const Json& i : *issues) {
    EXPECT_FALSE(i.contains("baselineState"));
    EXPECT_NE(i["fingerprint"], fingerprintOf(gone));
  }

  // A section with something to say only in the baseline is absent now.
  analyzer::Report quiet = *current;
  quiet.Results.erase("merge_discipline");
  quiet.Baseline = std::make_shared<analyzer::Comparison>(analyzer::Compare(*base, quiet, "base.json"));
  auto quietLog = SARIFLog(quiet, "0.0.0", FindingsCut::Everything());
  ASSERT_TRUE(quietLog);
  const Json& merge = *byFinding(*quietLog).at({"merge_discipline", ""});
  EXPECT_EQ(merge["baselineState"], "absent");
  EXPECT_EQ(merge["partialFingerprints"], results.at({"merge_discipline", ""})->at("partialFingerprints"));
}

}  // namespace
}  // namespace kestrova::report
