#include "platform/dates.h"

#include <cstdio>
#include <ctime>

namespace kestrova::platform {

namespace {

bool IsLeap(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned DaysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

Date FromTm(const std::tm& tm) {
  return Date{static_cast<std::int64_t>(tm.tm_year) + 1900, static_cast<unsigned>(tm.tm_mon) + 1,
              static_cast<unsigned>(tm.tm_mday)};
}

}  // namespace

Date LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return FromTm(tm);
}

Date LocalDateOf(std::int64_t unixSeconds) {
  const auto t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return FromTm(tm);
}

Date UTCToday() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  return FromTm(tm);
}

namespace {

// d moved by years and months (months in -11..11); neither overflows for a present-day date.
Date Shift(Date d, std::int64_t years, long long months) {
  std::int64_t year = d.year + years;
  long long month0 = static_cast<long long>(d.month) - 1 + months;  // -11 .. 22
  if (month0 < 0) {
    month0 += 12;
    --year;
  } else if (month0 >= 12) {
    month0 -= 12;
    ++year;
  }
  Date out{year, static_cast<unsigned>(month0) + 1, d.day};
  // A day past the month's end carries into the next month (at most one month, as day <= 31).
  const unsigned last = DaysInMonth(out.year, out.month);
  if (out.day > last) {
    out.day -= last;
    if (++out.month > 12) {
      out.month = 1;
      ++out.year;
    }
  }
  return out;
}

}  // namespace

Date AddMonths(Date d, long long months) {
  // Split first so that no intermediate overflows for any 64-bit month count.
  return Shift(d, months / 12, months % 12);
}

Date SubtractMonths(Date d, long long months) {
  // Negating the parts, never the count: -months itself has no value for the smallest count.
  return Shift(d, -(months / 12), -(months % 12));
}

std::string FormatDate(Date d) {
  char buf[48];
  const unsigned long long magnitude =
      d.year < 0 ? 0ULL - static_cast<unsigned long long>(d.year) : static_cast<unsigned long long>(d.year);
  std::snprintf(buf, sizeof buf, "%s%04llu-%02u-%02u", d.year < 0 ? "-" : "", magnitude, d.month, d.day);
  return buf;
}

}  // namespace kestrova::platform
