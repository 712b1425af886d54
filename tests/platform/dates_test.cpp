#include "platform/dates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace kestrova::platform {

void PrintTo(const Date& d, std::ostream* os) {
  *os << FormatDate(d);
}

namespace {

TEST(AddMonths, CalendarArithmetic) {
  struct Case {
    Date from;
    long long months;
    Date want;
  };
  const Case cases[] = {
      {{2025, 6, 30}, 0, {2025, 6, 30}},
      {{2025, 6, 30}, -6, {2024, 12, 30}},
      {{2025, 6, 15}, -12, {2024, 6, 15}},
      {{2025, 1, 15}, -1, {2024, 12, 15}},
      {{2025, 1, 15}, -13, {2023, 12, 15}},
      {{2023, 3, 31}, -1, {2023, 3, 3}},  // 31 Feb does not exist: three days carry over
      {{2024, 3, 31}, -1, {2024, 3, 2}},  // leap year: two days
      {{2024, 2, 29}, -12, {2023, 3, 1}},
      {{2024, 2, 29}, 48, {2028, 2, 29}},
      {{2025, 5, 31}, -1, {2025, 5, 1}},    // 31 April -> 1 May
      {{2025, 12, 31}, -3, {2025, 10, 1}},  // 31 September -> 1 October
      {{2025, 3, 15}, 3, {2025, 6, 15}},    // a negative window moves the start forward
      {{2025, 11, 30}, 3, {2026, 3, 2}},    // 30 February 2026 -> 2 March
      {{2025, 12, 31}, 2, {2026, 3, 3}},
      {{1900, 3, 29}, -1, {1900, 3, 1}},   // 1900 is not a leap year
      {{2000, 3, 29}, -1, {2000, 2, 29}},  // 2000 is
      {{2025, 6, 30}, -24301, {0, 5, 30}},
      {{2025, 6, 30}, -24306, {-1, 12, 30}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddMonths(c.from, c.months), c.want) << FormatDate(c.from) << " + " << c.months << " months";
  }
}

TEST(SubtractMonths, IsAddingTheNegationForEveryCount) {
  const Date d{2025, 3, 31};
  for (long long m : {0LL, 1LL, -1LL, 13LL, -25LL, 1200LL, std::numeric_limits<long long>::max()}) {
    EXPECT_EQ(SubtractMonths(d, m), AddMonths(d, -m)) << m;
  }
  // The smallest count has no negation; subtracting it moves forward by 2^63 months, one month
  // past adding the largest.
  const long long min = std::numeric_limits<long long>::min();
  EXPECT_EQ(SubtractMonths({2025, 6, 15}, min), (Date{2025 + 768614336404564650LL + 1, 2, 15}));
  EXPECT_GT(SubtractMonths(d, min).year, d.year);
}

TEST(AddMonths, ExtremeCountsDoNotWrap) {
  const long long max = std::numeric_limits<long long>::max();
  const long long min = std::numeric_limits<long long>::min();
  // max = 768614336404564650 * 12 + 7
  EXPECT_EQ(AddMonths({2025, 6, 15}, max), (Date{2025 + 768614336404564650LL + 1, 1, 15}));
  // min = -768614336404564650 * 12 - 8
  EXPECT_EQ(AddMonths({2025, 6, 15}, min), (Date{2025 - 768614336404564650LL - 1, 10, 15}));
}

TEST(FormatDate, ZeroPaddedFields) {
  EXPECT_EQ(FormatDate({2025, 6, 30}), "2025-06-30");
  EXPECT_EQ(FormatDate({2024, 1, 2}), "2024-01-02");
  EXPECT_EQ(FormatDate({987, 12, 31}), "0987-12-31");
  EXPECT_EQ(FormatDate({0, 1, 1}), "0000-01-01");
  EXPECT_EQ(FormatDate({12345, 1, 1}), "12345-01-01");
  EXPECT_EQ(FormatDate({-5, 1, 1}), "-0005-01-01");
}

// Sets TZ for the lifetime of the object and restores the previous value.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTZ() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

long long DayNumber(Date d) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(d.year - 1900);
  tm.tm_mon = static_cast<int>(d.month) - 1;
  tm.tm_mday = static_cast<int>(d.day);
  return static_cast<long long>(timegm(&tm)) / 86400;
}

TEST(Today, LocalFollowsTheTimeZone) {
  {
    ScopedTZ utc("UTC");
    EXPECT_EQ(LocalToday(), UTCToday());
  }
  // UTC+14 and UTC-12 are never on the same calendar day, and each is within a day of UTC.
  Date ahead{}, behind{}, utc{};
  for (int attempt = 0; attempt < 3; ++attempt) {  // retry if midnight UTC passes in between
    utc = UTCToday();
    {
      ScopedTZ tz("Etc/GMT-14");
      ahead = LocalToday();
    }
    {
      ScopedTZ tz("Etc/GMT+12");
      behind = LocalToday();
    }
    if (UTCToday() == utc) break;
  }
  EXPECT_NE(ahead, behind);
  EXPECT_GE(DayNumber(ahead) - DayNumber(utc), 0);
  EXPECT_LE(DayNumber(ahead) - DayNumber(utc), 1);
  EXPECT_GE(DayNumber(utc) - DayNumber(behind), 0);
  EXPECT_LE(DayNumber(utc) - DayNumber(behind), 1);
}

}  // namespace
}  // namespace kestrova::platform
