/*
 * Checks how a number of months becomes git's since argument and a report's date window, with
 * twelve months used for values below one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analyzer/analyzer.h"
#include "git/window.h"
#include "platform/dates.h"
#include "support/repo.h"

namespace kestrova::analyzer {
namespace {

TEST(GitSinceArg, ReplacesValuesBelowOne) {
  EXPECT_EQ(git::SinceArg(6), "6.months ago");
  EXPECT_EQ(git::SinceArg(12), "12.months ago");
  EXPECT_EQ(git::SinceArg(0), "12.months ago");
  EXPECT_EQ(git::SinceArg(-3), "12.months ago");
}

TEST(ReportOptions, DatesAndDefaults) {
  auto today = platform::LocalToday();
  struct Case {
    int64_t months;
    // Signed offset from today to the expected start: 6 gives -6, while 0, -3 and INT64_MIN give
    // -12; negating INT64_MIN itself would overflow.
    long long shift;
  };
  // A period below one month reads twelve, and the window says so.
  for (Case c : {Case{6, -6}, Case{0, -12}, Case{-3, -12}, Case{12, -12}, Case{INT64_MIN, -12}}) {
    ReportOptions o = buildReportOptions(c.months, 7, 123, {});
    EXPECT_EQ(o.PeriodEnd, platform::FormatDate(today));
    EXPECT_EQ(o.PeriodStart, platform::FormatDate(platform::AddMonths(today, c.shift))) << c.months;
    EXPECT_EQ(o.FileExtensions, DefaultFileExtensions());
    EXPECT_EQ(o.MaxResults, 7);
    EXPECT_EQ(o.CostPerDevDayCents, 123);
  }
  // A non-empty extension list replaces the defaults and keeps its case.
  EXPECT_THAT(buildReportOptions(1, 0, 0, {"TXT"}).FileExtensions, ::testing::ElementsAre("TXT"));
}

}  // namespace
}  // namespace kestrova::analyzer
