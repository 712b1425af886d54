// The functions inside the top hotspot files: asked for by --with-functions or the policy, shown
// in every output, and in none when neither asks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/repo.h"
#include "support/validate.h"

namespace kestrova {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::RunBinary;
using testing::RunResult;
using testing::TempDir;
using testing::TestRepo;
using testing::WriteFile;

std::string model(const std::string& save, const std::string& destroy) {
  return "class Post\n  def save(validate: true)\n    " + save + "\n  end\n\n  def destroy\n    " + destroy +
         "\n  end\nend\n";
}

// app/post.rb, changed most: save by three commits, destroy by one; lib/parse.py next, run by one.
void BuildHistory(TestRepo& repo) {
  // Only the returned number differs between commits, so each later edit falls inside run.
  const std::string parser = "class Parser:\n    def run(self):\n        return ";
  // The commit that creates the files is not counted as a change to a function: save goes a1, a2,
  // a3, a4 and is expected with 3 changes, destroy goes d1, d2 and is expected with 1.
  repo.CommitFiles({{"app/post.rb", model("a1", "d1")}, {"lib/parse.py", parser + "1\n"}}, "feat: start", {}, 20);
  repo.CommitFiles({{"app/post.rb", model("a2", "d1")}}, "fix: save", {}, 15);
  repo.CommitFiles({{"app/post.rb", model("a3", "d2")}, {"lib/parse.py", parser + "2\n"}}, "fix: both", {}, 10);
  repo.CommitFiles({{"app/post.rb", model("a4", "d2")}}, "fix: save again", {}, 5);
}

// Per listed file, the names of its functions; a file without the key is left out.
std::map<std::string, std::vector<std::string>> functionsOf(const json& report) {
  // Being a map, this drops the order of the files in the report, but each file's functions keep
  // theirs.
  std::map<std::string, std::vector<std::string>> out;
  for (const json& item : report["results"]["hotspots"]["items"]) {
    if (!item.contains("functions")) continue;
    // The entry is made before the names are read, so a file with an empty "functions" array still
    // shows up as a key and differs from one without the array.
    auto& names = out[item["filepath"]];
    for (const json& f : item["functions"]) names.push_back(f["name"]);
  }
  return out;
}

// Each case runs the same history under other flags and compares the whole map, so a file that
// should not list functions fails a case just as a missing one does.
TEST(HotspotFunctions, AreReadWhereTheFlagOrThePolicyAsks) {
  TestRepo repo;
  BuildHistory(repo);
  TempDir dir;
  const std::string one = dir.Path() + "/one.toml";
  WriteFile(one, "[hotspots]\nfunction_files = 1\n");
  const std::string off = dir.Path() + "/off.toml";
  WriteFile(off, "[hotspots]\nfunction_files = 0\n");
  // "fix: both", the one commit that changed destroy, changed two files: a sweep by this policy.
  const std::string sweeps = dir.Path() + "/sweeps.toml";
  // Leaving that commit out takes away destroy's only change, so destroy goes from the list, while
  // save stays through the commits that wrote a2 and a4.
  WriteFile(sweeps, "[hotspots]\nfunction_files = 1\n[mechanical]\nmax_files = 1\n");
  using Functions = std::map<std::string, std::vector<std::string>>;
  // A name is the declaration up to its parameters: "def save(validate: true)" is reported as "def
  // save". Within a file the function with more changes comes first.
  const Functions both = {{"app/post.rb", {"def save", "def destroy"}}, {"lib/parse.py", {"def run"}}};
  const Functions first = {{"app/post.rb", {"def save", "def destroy"}}};
  struct Case {
    std::vector<std::string> flags;
    Functions want;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"--profile", "calibrated"}, {}},
      {{"--config", off}, {}},
      {{"--with-functions"}, both},
      {{"--with-functions", "--profile", "calibrated"}, both},
      {{"--config", one}, first},
      // The policy's count wins over the flag's ten.
      {{"--config", one, "--with-functions"}, first},
      {{"--config", sweeps}, {{"app/post.rb", {"def save"}}}},
  };
  for (const Case& c : cases) {
    // All cases share one repository; with --no-cache none can be answered from what an earlier
    // case stored.
    std::vector<std::string> args = {"analyze", repo.Path(), "--output", "json", "--no-cache"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = RunBinary(args);
    // A failed run must end the test here, since parsing output that is not JSON would throw.
    ASSERT_EQ(r.exit_code, 0) << ::testing::PrintToString(c.flags) << r.err;
    EXPECT_EQ(functionsOf(json::parse(r.out)), c.want) << ::testing::PrintToString(c.flags);
  }
}

TEST(HotspotFunctions, EveryOutputShowsThemUnderTheirFile) {
  TestRepo repo;
  BuildHistory(repo);
  TempDir dir;
  // The check on the exit code is an EXPECT because the lambda returns a value: the ASSERT macros
  // need a function returning void.
  auto run = [&](const std::string& format, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"analyze", repo.Path(), "--output", format, "--no-cache", "--with-functions"};
    args.insert(args.end(), more.begin(), more.end());
    const RunResult r = RunBinary(args);
    EXPECT_EQ(r.exit_code, 0) << format << ": " << r.err;
    return r.out;
  };

  const std::string report = run("json");
  // Taken by value: the parsed document is a temporary, and a reference into it would dangle after
  // this statement.
  const json top = json::parse(report)["results"]["hotspots"]["items"][0];
  EXPECT_EQ(top["filepath"], "app/post.rb");
  // The arrays are compared whole, so a further key in a function's object, or another order,
  // fails too.
  EXPECT_EQ(top["functions"], json::parse(R"([{"name": "def save", "line": 2, "changes": 3},
                                               {"name": "def destroy", "line": 6, "changes": 1}])"));
  const std::string written = dir.Path() + "/report.json";
  WriteFile(written, report);
  const RunResult valid = testing::Validate({"schema", testing::SourcePath("docs/report.schema.json"), written});
  EXPECT_EQ(valid.exit_code, 0) << valid.err;

  const std::string table = run("table");
  // The search for the function lines starts at the file's name, so they must come after it. The
  // expected text also holds the singular, "1 change".
  const size_t file = table.find("app/post.rb");
  ASSERT_NE(file, std::string::npos) << table;
  EXPECT_NE(
      table.find("\n        def save (line 2) \u00b7 3 changes\n        def destroy (line 6) \u00b7 1 change\n", file),
      std::string::npos)
      << table;

  // The finding points at the function changed most.
  const json sarif = json::parse(run("sarif", {"--findings-level", "info"}));
  // Without this flag the loop would pass when no result matches and nothing in it is checked.
  bool found = false;
  for (const json& result : sarif["runs"][0]["results"]) {
    if (result["ruleId"] != "hotspots" ||
        result["locations"][0]["physicalLocation"]["artifactLocation"]["uri"] != "app/post.rb") {
      continue;
    }
    found = true;
    EXPECT_EQ(result["locations"][0]["physicalLocation"]["region"]["startLine"], 2);
    EXPECT_THAT(result["message"]["text"].get<std::string>(),
                ::testing::HasSubstr("The function changed most is \"def save\" (3 commits, line 2)."));
  }
  EXPECT_TRUE(found) << sarif.dump(2);
  bool issue = false;
  // The parsed array is itself the range, so it lives as long as the loop. Indexing into the
  // temporary here would not keep it alive before C++23.
  for (const json& i : json::parse(run("codequality", {"--findings-level", "info"}))) {
    if (i["check_name"] != "hotspots" || i["location"]["path"] != "app/post.rb") continue;
    issue = true;
    EXPECT_EQ(i["location"]["lines"]["begin"], 2);
  }
  EXPECT_TRUE(issue);

  // Markdown names the top one beside the file.
  EXPECT_THAT(run("markdown"),
              ::testing::HasSubstr("| 1 | app\\/post\\.rb \u00b7 def save \\(line 2\\) \u00b7 3 changes |"));
  EXPECT_THAT(run("html"), ::testing::HasSubstr("app/post.rb<ul class=\"key-list\"><li>def save (line 2) \u00b7 3 "
                                                "changes</li><li>def destroy (line 6) \u00b7 1 change</li></ul>"));
}

// A repeat run reads the functions from the history cache instead of asking git, with the same
// report; a new commit to a listed file asks again.
TEST(HotspotFunctions, ARepeatRunReadsThemFromTheCache) {
  TestRepo repo;
  BuildHistory(repo);
  // Declared outside the lambda so that all three runs share one cache folder.
  TempDir cache;
  const auto run = [&] {
    return RunBinary({"analyze", repo.Path(), "--output", "json", "--with-functions", "--as-of", "HEAD"},
                     {{"XDG_CACHE_HOME", cache.Path()}, {"KESTROVA_TRACE", "1"}});
  };
  // The two files are app/post.rb and lib/parse.py. The trace on standard error is what tells a
  // cached run from a fresh one, as the reports are equal.
  const std::string kept = "the functions of 2 files were kept for these commits";
  const RunResult first = run();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_THAT(first.err, Not(HasSubstr(kept)));
  EXPECT_THAT(first.err, HasSubstr("function log"));
  const RunResult second = run();
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_THAT(second.err, HasSubstr(kept));
  EXPECT_THAT(second.err, Not(HasSubstr("function log")));
  EXPECT_EQ(second.out, first.out);

  // The commit changes both functions, so the counts kept for the earlier commits no longer hold
  // for this file.
  repo.CommitFiles({{"app/post.rb", model("a5", "d3")}}, "fix: both again", {}, 1);
  const RunResult third = run();
  ASSERT_EQ(third.exit_code, 0) << third.err;
  EXPECT_THAT(third.err, Not(HasSubstr(kept)));
  EXPECT_EQ(functionsOf(json::parse(third.out)).at("app/post.rb"),
            (std::vector<std::string>{"def save", "def destroy"}));
}

}  // namespace
}  // namespace kestrova
