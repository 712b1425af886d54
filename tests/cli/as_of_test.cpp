// --as-of: the window ends at a revision's commit or at a moment instead of now, so that the same
// command gives the same report whenever it runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/analyze.h"
#include "platform/json.h"
#include "support/repo.h"

namespace kestrova::cli {
namespace {

using ::testing::HasSubstr;
using testing::RunBinary;
using testing::RunResult;
using testing::TempDir;
using testing::TestRepo;

// Period dates are local dates: the runs read UTC.
const std::vector<std::pair<std::string, std::string>> kUTC = {{"TZ", "UTC"}};

// b.php is never changed again (dead code); a.php changes at each commit, the last of them (HEAD)
// after the end the cases name, 2025-06-01T12:00:00Z.
class AsOf : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.Write("a.php", "0\n");
    repo_.Write("b.php", "1\n");
    repo_.CommitAt("feat: start", "2024-03-10T12:00:00Z");
    repo_.Write("a.php", "1\n");
    repo_.CommitAt("feat: first", "2024-11-10T12:00:00Z");
    repo_.Write("a.php", "2\n");
    repo_.CommitAt("fix: second", "2025-03-05T12:00:00Z");
    repo_.Write("a.php", "3\n");
    end_ = repo_.CommitAt("feat: the end", "2025-06-01T12:00:00Z");
    repo_.Write("a.php", "4\n");
    repo_.CommitAt("fix: after the end", "2025-06-20T12:00:00Z");
  }

  RunResult analyze(std::vector<std::string> args) {
    args.insert(args.begin(), {"analyze", repo_.Path(), "--no-cache"});
    return RunBinary(args, kUTC);
  }

  TestRepo repo_;
  std::string end_;
};

TEST_F(AsOf, ARevisionAndADateEndTheWindowAlike) {
  struct Case {
    std::string period, asOf;
    int64_t commits;
    std::string start, end;
    bool commit;  // options.as_of names the commit
  };
  const Case cases[] = {
      {"12", "main~1", 3, "2024-06-01", "2025-06-01", true},
      {"12", end_, 3, "2024-06-01", "2025-06-01", true},
      {"12", "2025-06-01T12:00:00Z", 3, "2024-06-01", "2025-06-01", false},
      {"12", "2025-06-01T14:00:00+02:00", 3, "2024-06-01", "2025-06-01", false},
      {"12", "2025-06-01 07:00:00-0500", 3, "2024-06-01", "2025-06-01", false},
      {"12", "2025-06-01T11:59:59Z", 2, "2024-06-01", "2025-06-01", false},
      // A bare date is midnight UTC: the day's commits come after it.
      {"12", "2025-06-01", 2, "2024-06-01", "2025-06-01", false},
      {"12", "2025-06-02", 3, "2024-06-02", "2025-06-02", false},
      {"3", "main~1", 2, "2025-03-01", "2025-06-01", true},
      {"3", "2025-03-05T11:00", 0, "2024-12-05", "2025-03-05", false},
      // Back past the first commit: the whole history to the end.
      {"24", "main~1", 4, "2024-03-10", "2025-06-01", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("--period " + c.period + " --as-of " + c.asOf);
    const RunResult json = analyze({"--output=json", "--period", c.period, "--as-of", c.asOf});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const auto doc = platform::Json::parse(json.out);
    const auto& options = doc["options"];
    EXPECT_EQ(doc["results"]["hotspots"]["summary"]["total_commits"], c.commits);
    EXPECT_EQ(options["period_start"], c.start);
    EXPECT_EQ(options["period_end"], c.end);
    EXPECT_EQ(options["as_of"].contains("commit"), c.commit);
    if (c.commit) {
      EXPECT_EQ(options["as_of"]["commit"], end_);
      EXPECT_EQ(options["as_of"]["end"], "2025-06-01T12:00:00Z");
    }
  }
  const RunResult summary = analyze({"--as-of", "main~1"});
  ASSERT_EQ(summary.exit_code, 0) << summary.err;
  EXPECT_THAT(summary.out,
              HasSubstr(" over the last 12 months to 2025-06-01T12:00:00Z (commit " + end_.substr(0, 12) + ")\n"));
  const RunResult table = analyze({"--output=table", "--as-of", "2025-06-01T12:00:00Z"});
  ASSERT_EQ(table.exit_code, 0) << table.err;
  EXPECT_THAT(table.out, HasSubstr("last 12 months\nWindow ends: 2025-06-01T12:00:00Z\n"));
  const RunResult markdown = analyze({"--output=markdown", "--as-of", "2025-06-01T12:00:00Z"});
  ASSERT_EQ(markdown.exit_code, 0) << markdown.err;
  EXPECT_THAT(markdown.out, HasSubstr("last 12 months to 2025\\-06\\-01T12\\:00\\:00Z\n"));
  // Without the flag the options have no such key.
  const RunResult now = analyze({"--output=json"});
  ASSERT_EQ(now.exit_code, 0) << now.err;
  EXPECT_FALSE(platform::Json::parse(now.out)["options"].contains("as_of"));
}

// The same command gives the same bytes: again, after commits made since the end, from the history
// cache, and (where libfaketime is installed) years later.
TEST_F(AsOf, TheSameCommandGivesTheSameBytes) {
  const std::vector<std::vector<std::string>> commands = {
      {"--output=json", "--with-trends", "--as-of", "2025-06-01T12:00:00Z"},
      {"--as-of", "2025-06-01T12:00:00Z"},
      {"--output=html", "--as-of", "2025-06-01T12:00:00Z"},
  };
  std::vector<std::string> first;
  for (const auto& c : commands) {
    const RunResult r = analyze(c);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    first.push_back(r.out);
  }
  const auto doc = platform::Json::parse(first[0]);
  for (const auto& [name, result] : doc["results"].items()) EXPECT_EQ(result["execution_ms"], 0) << name;
  EXPECT_EQ(doc["trends"]["months"].back()["month"], "2025-06");
  EXPECT_THAT(first[2], HasSubstr("not recorded (--as-of)"));
  EXPECT_THAT(first[2], HasSubstr("2025-06-01 (to 2025-06-01T12:00:00Z)"));

  // A change to a file the window changed too: the work tree's dead files and the tracked files
  // stay as they were, and only a run that read past the end would see the commit.
  repo_.Write("a.php", "5\n");
  repo_.Commit("fix: made since", {}, 1);
  TempDir cache;
  std::vector<std::pair<std::string, std::string>> cached = kUTC;
  cached.emplace_back("XDG_CACHE_HOME", cache.Path());
  std::vector<std::vector<std::pair<std::string, std::string>>> envs = {kUTC, cached, cached};
  const std::string faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  // A preloaded library ahead of the address sanitizer's runtime stops the sanitized program at
  // start; the Release tree runs this case.
#if defined(__SANITIZE_ADDRESS__)
  const bool preloadable = false;
#else
  const bool preloadable = true;
#endif
  if (preloadable && std::filesystem::exists(faketime)) {
    std::vector<std::pair<std::string, std::string>> later = kUTC;
    later.emplace_back("LD_PRELOAD", faketime);
    later.emplace_back("FAKETIME", "@2031-03-07 09:10:00");
    envs.push_back(later);
  }
  for (size_t e = 0; e < envs.size(); ++e) {
    for (size_t i = 0; i < commands.size(); ++i) {
      SCOPED_TRACE("environment " + std::to_string(e) + ", command " + std::to_string(i));
      std::vector<std::string> args = {"analyze", repo_.Path(), "--quiet"};
      if (e == 0) args.emplace_back("--no-cache");
      args.insert(args.end(), commands[i].begin(), commands[i].end());
      const RunResult r = RunBinary(args, envs[e]);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out, first[i]);
    }
  }
}

TEST_F(AsOf, TheReportPayloadNamesTheEnd) {
  TempDir home;
  const std::vector<std::pair<std::string, std::string>> env = {
      {"TZ", "UTC"}, {"HOME", home.Path()}, {"KESTROVA_CONFIG", ""}, {"KESTROVA_HUB_URL", ""}};
  const std::vector<std::string> args = {"report", repo_.Path(), "--dry-run", "--no-cache", "--as-of", end_};
  const RunResult once = RunBinary(args, env);
  ASSERT_EQ(once.exit_code, 0) << once.err;
  const auto payload = platform::Json::parse(once.out);
  EXPECT_EQ(payload["analyzed_at"], "2025-06-01T12:00:00Z");
  // 2024-03-10 to 2025-06-01, in whole days.
  EXPECT_EQ(payload["repo"]["age_days"], 448);
  repo_.Write("a.php", "5\n");
  repo_.Commit("fix: made since", {}, 1);
  const RunResult again = RunBinary(args, env);
  ASSERT_EQ(again.exit_code, 0) << again.err;
  const auto later = platform::Json::parse(again.out);
  EXPECT_EQ(later["scores"], payload["scores"]);
  EXPECT_EQ(later["signals"], payload["signals"]);
  EXPECT_EQ(later["analyzed_at"], payload["analyzed_at"]);
}

// An end that names no commit, or no moment git can read, or one before the history began, fails
// before anything runs, naming the flag; both commands read it alike.
TEST_F(AsOf, AnUnreadableEndFailsNamingTheFlag) {
  struct Case {
    std::string asOf, says;
  };
  const std::string invalid = "for \"--as-of\" flag";
  const Case cases[] = {
      {"nope", invalid},
      {"--all", invalid},
      {"main~9", invalid},
      {"", ""},
      {"2025-13-01", invalid},
      {"2025-02-29", invalid},
      {"2025-06-01T24:00Z", invalid},
      {"2025-06-01T12:00+2", invalid},
      {"2025-06-01T12:00:00 UTC", invalid},
      {"1969-12-31", invalid},
      {"2020-01-01", "--as-of 2020-01-01: the history of HEAD begins after it, on 2024-03-10"},
  };
  TempDir home;
  const std::vector<std::pair<std::string, std::string>> env = {
      {"TZ", "UTC"}, {"HOME", home.Path()}, {"KESTROVA_CONFIG", ""}, {"KESTROVA_HUB_URL", ""}};
  for (const Case& c : cases) {
    for (const char* command : {"analyze", "report"}) {
      SCOPED_TRACE(std::string(command) + " --as-of '" + c.asOf + "'");
      std::vector<std::string> args = {command, repo_.Path(), "--no-cache", "--as-of", c.asOf};
      if (std::string_view(command) == "report") args.emplace_back("--dry-run");
      const RunResult r = RunBinary(args, env);
      if (c.says.empty()) {
        // Given empty, the flag is as good as not given.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        continue;
      }
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_THAT(r.err, HasSubstr(c.says));
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST(AsOfDate, ReadsTheDateFormsAndLeavesTheRestToGit) {
  struct Case {
    std::string text;
    std::optional<int64_t> seconds;  // nullopt: a revision
    bool fails = false;
  };
  const Case cases[] = {
      {"2025-06-01", 1748736000},
      {"2025-06-01T12:00:00Z", 1748779200},
      {"2025-06-01T12:00Z", 1748779200},
      {"2025-06-01T12:00", 1748779200},
      {"2025-06-01T14:00:00+02:00", 1748779200},
      {"2025-06-01T06:30:00-0530", 1748779200},
      {"2024-02-29", 1709164800},
      {"1970-01-01", 0},
      {"v2025-06-01", std::nullopt},
      {"HEAD~2", std::nullopt},
      {"2025", std::nullopt},
      {"2025-06-01-hotfix", std::nullopt, true},
      {"2025-6-1", std::nullopt, true},
      {"2025-06-31", std::nullopt, true},
      {"2025-06-01T12", std::nullopt, true},
      {"2025-06-01T12:60", std::nullopt, true},
      {"2025-06-01T12:00:00+24:00", std::nullopt, true},
      {"1970-01-01T00:00:00+01:00", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseAsOfDate(c.text);
    ASSERT_EQ(got.has_value(), !c.fails);
    if (c.fails) {
      EXPECT_THAT(got.error().Message(), HasSubstr("for \"--as-of\" flag"));
      continue;
    }
    EXPECT_EQ(*got, c.seconds);
  }
}

}  // namespace
}  // namespace kestrova::cli
