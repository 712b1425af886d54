// The window a run reads, as every output reports it: a request below one month reads twelve, and
// a window that reaches back past the first commit (or before 1970) is the whole history.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dates.h"
#include "platform/json.h"
#include "support/repo.h"

namespace kestrova::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::RunBinary;
using testing::RunResult;
using ::testing::StartsWith;
using testing::TestRepo;

TEST(Window, WhatTheOutputsSayIsWhatWasRead) {
  // The ages are chosen so that each window holds a different number of commits: 400 days lies
  // beyond twelve months but within 24, 40 days lies beyond any single month, and 20 days lies
  // within one. One month therefore reads 1 commit, twelve read 2 and the whole history 3.
  TestRepo repo;
  repo.CommitFiles({{"a.php", "1\n"}}, "start", {}, 400);
  repo.CommitFiles({{"a.php", "2\n"}}, "more", {}, 40);
  repo.CommitFiles({{"a.php", "3\n"}}, "last", {}, 20);
  const platform::Date today = platform::LocalToday();
  // Repeats the age of the oldest commit as 400 times 24 hours before now, then takes the local
  // date of that moment, because the outputs are expected to report local dates.
  const auto firstSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch() - std::chrono::hours(24 * 400))
                                .count();
  const std::string first = platform::FormatDate(platform::LocalDateOf(firstSeconds));
  const std::string yearAgo = platform::FormatDate(platform::SubtractMonths(today, 12));
  const std::string whole = "the whole history, from " + first;
  struct Case {
    std::string period;
    std::string window;  // after "over "
    std::string start;   // period_start
    int64_t commits;
  };
  // Requests below one fall back to twelve months, so "0" and "-3" expect the same start as a year
  // ago. Once the request reaches past the first commit, the start is that commit's date, while
  // the text still quotes the number asked for. The last period is the largest signed 64-bit
  // value, which must not overflow in the date arithmetic.
  const Case cases[] = {
      {"0", "the last 12 months", yearAgo, 2},
      {"-3", "the last 12 months", yearAgo, 2},
      {"1", "the last 1 months", platform::FormatDate(platform::SubtractMonths(today, 1)), 1},
      {"24", whole + " (the last 24 months reach further back)", first, 3},
      // Before 1970: git cannot read the date, and once listed nothing at all.
      {"700", whole + " (the last 700 months reach further back)", first, 3},
      {"9223372036854775807", whole + " (the last 9223372036854775807 months reach further back)", first, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("--period " + c.period);
    auto summary = RunBinary({"analyze", repo.Path(), "--period=" + c.period});
    ASSERT_EQ(summary.exit_code, 0) << summary.err;
    EXPECT_THAT(summary.out, StartsWith("Kestrova \u00b7 analyzing " + repo.Path() + " over " + c.window + "\n"));
    auto json = RunBinary({"analyze", repo.Path(), "--output=json", "--period=" + c.period});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const auto doc = platform::Json::parse(json.out);
    EXPECT_EQ(doc["options"]["period_start"], c.start);
    EXPECT_EQ(doc["options"]["period_end"], platform::FormatDate(today));
    EXPECT_EQ(doc["results"]["hotspots"]["summary"]["total_commits"], c.commits);
  }
  // The page adds "(from the first commit)" only when the window was cut to the history; the run
  // below without --period shows a plain twelve-month range.
  for (const char* period : {"700", "9223372036854775807"}) {
    auto page = RunBinary({"analyze", repo.Path(), "--output=html", std::string("--period=") + period});
    EXPECT_THAT(page.out,
                HasSubstr("<dd>" + first + " \u2192 " + platform::FormatDate(today) + " (from the first commit)</dd>"))
        << period;
  }
  auto recent = RunBinary({"analyze", repo.Path(), "--output=html"});
  EXPECT_THAT(recent.out, HasSubstr("<dd>" + yearAgo + " \u2192 " + platform::FormatDate(today) + "</dd>"));
  for (const char* period : {"24", "9223372036854775807"}) {
    auto table = RunBinary({"analyze", repo.Path(), "--output=table", std::string("--period=") + period});
    EXPECT_THAT(table.out, StartsWith("Kestrova \u00b7 " + repo.Path() + " \u00b7 whole history from " + first + "\n"))
        << period;
  }
}

// The report's payload reads the same window as the other outputs: the largest request is the
// whole history, and the smallest is twelve months.
TEST(Window, ThePayloadOfExtremePeriodsIsThatOfTheWindowRead) {
  TestRepo repo;
  repo.CommitFiles({{"a.php", "1\n"}}, "start", {}, 400);
  repo.CommitFiles({{"a.php", "2\n"}}, "fix: more", {}, 40);
  repo.CommitFiles({{"b.php", "3\n"}}, "feat: last", {}, 20);
  testing::TempDir home;
  // Runs the report as a dry run with a temporary HOME, so the developer's own home folder plays
  // no part. The analysis time is erased because it differs from run to run; the rest of the
  // document is compared whole.
  auto payload = [&](const std::string& period) {
    auto r = RunBinary({"report", repo.Path(), "--dry-run", "--alias=a", "--period=" + period},
                       {{"HOME", home.Path()}, {"KESTROVA_CONFIG", ""}, {"KESTROVA_HUB_URL", ""}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto doc = platform::Json::parse(r.out);
    doc.erase("analyzed_at");
    return doc;
  };
  const auto whole = payload("24"), year = payload("12");
  // Guards the two checks below: if both windows gave the same payload, the equalities could not
  // tell which window an extreme period had read. The 400-day-old commit makes them differ.
  EXPECT_NE(whole, year);
  EXPECT_EQ(payload("9223372036854775807"), whole);
  // The smallest signed 64-bit value has no positive counterpart in that type, so it cannot simply
  // be negated; like other requests below one, it reads twelve months.
  EXPECT_EQ(payload("-9223372036854775808"), year);
}

// A history with a commit object missing: every command that cannot read it fails with git's own
// words and the query that met them, whether its window reaches back before 1970 or not; none
// makes up a window that lists nothing and succeeds.
TEST(Window, ADamagedHistoryEndsTheRunWithGitsError) {
  TestRepo repo;
  std::vector<std::string> hashes;
  for (int i = 0; i < 20; ++i) {
    hashes.push_back(repo.CommitFiles({{"a.go", std::to_string(i) + "\n"}}, "change " + std::to_string(i), {}, 60 - i));
  }
  const std::string lost = hashes[9];
  const std::string object = repo.Path() + "/.git/objects/" + lost.substr(0, 2) + "/" + lost.substr(2);
  ASSERT_TRUE(std::filesystem::remove(object)) << object;
  testing::TempDir home;
  const std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", home.Path()}, {"KESTROVA_CONFIG", ""}, {"KESTROVA_HUB_URL", "http://127.0.0.1:9"}};
  struct Case {
    std::vector<std::string> args;
    std::string query;  // the start of the failed command line
  };
  const std::string allTimes = "git [rev-list --timestamp --end-of-options ";
  const Case cases[] = {
      {{"analyze", repo.Path(), "--period", "700", "--output", "json", "--no-cache"}, allTimes},
      {{"analyze", repo.Path(), "--period", "9223372036854775807", "--output", "json"}, allTimes},
      {{"analyze", repo.Path(), "--period", "684", "--output", "json", "--no-cache"}, "git [log "},
      {{"report", repo.Path(), "--period", "700", "--dry-run", "--alias=a"}, allTimes},
      // The window is read whole; the repository's own count is what cannot be.
      {{"report", repo.Path(), "--period", "1", "--dry-run", "--alias=a"}, "git [rev-list --count HEAD] failed"},
      {{"report", repo.Path(), "--period", "1", "--alias=a"}, "git [rev-list --count HEAD] failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[3] + (c.args.size() > 6 ? " " + c.args[5] : ""));
    auto r = RunBinary(c.args, env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.query)) << r.err;
    EXPECT_THAT(r.err, HasSubstr("failed: exit status 128: ")) << r.err;
    EXPECT_THAT(r.err, HasSubstr(lost)) << r.err;
  }
  // review's merge base: git says it could not read the commit, which is not "no merge base".
  const RunResult review = RunBinary({"review", repo.Path(), "--base", hashes[5], "--no-cache"}, env);
  EXPECT_EQ(review.exit_code, 1);
  EXPECT_THAT(review.err, HasSubstr("Error: git [merge-base --end-of-options " + hashes[5] + " HEAD] failed: "));
  EXPECT_THAT(review.err, HasSubstr(lost)) << review.err;
  EXPECT_THAT(review.err, Not(HasSubstr("no merge base"))) << review.err;
}

// A commit dated before its parent (a clock set wrong): the whole history starts at the earliest
// date read, with the history cache and without, and a window ending after that date has
// commits to read.
TEST(Window, AWholeHistoryStartsAtItsEarliestCommitterDate) {
  TestRepo repo;
  repo.Write("a.go", "1\n");
  repo.CommitAt("start", "2021-02-04T12:00:00Z");
  repo.Write("a.go", "2\n");
  repo.CommitAt("skewed", "2020-03-01T12:00:00Z");
  repo.CommitFiles({{"a.go", "3\n"}}, "recent", {}, 20);
  testing::TempDir cache;
  struct Case {
    std::vector<std::string> flags;
    std::string start;
    int64_t commits;
  };
  const Case cases[] = {
      {{"--period", "700"}, "2020-03-01", 3},
      {{"--period", "9223372036854775807"}, "2020-03-01", 3},
      {{"--period", "700", "--as-of", "2020-06-01"}, "2020-03-01", 1},
  };
  for (const Case& c : cases) {
    for (const bool cached : {false, true, true}) {
      SCOPED_TRACE(c.flags.back() + (cached ? " with the cache" : ""));
      std::vector<std::string> args = {"analyze", repo.Path(), "--output", "json"};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      if (!cached) args.push_back("--no-cache");
      auto r = RunBinary(args, {{"XDG_CACHE_HOME", cache.Path()}});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      const auto doc = platform::Json::parse(r.out);
      EXPECT_EQ(doc["options"]["period_start"], c.start);
      EXPECT_EQ(doc["results"]["hotspots"]["summary"]["total_commits"], c.commits);
    }
  }
  // A shorter window never starts before the whole history does.
  auto shorter = RunBinary({"analyze", repo.Path(), "--output", "json", "--period", "80", "--no-cache"});
  ASSERT_EQ(shorter.exit_code, 0) << shorter.err;
  EXPECT_GT(platform::Json::parse(shorter.out)["options"]["period_start"].get<std::string>(), "2020-03-01");
}

}  // namespace
}  // namespace kestrova::cli
