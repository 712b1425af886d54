#pragma once
// Calendar helpers on plain dates (proleptic Gregorian calendar).
#include <cstdint>
#include <string>

namespace kestrova::platform {

struct Date {
  // 64 bits so that moving by any month count the command line accepts stays exact.
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31

  friend bool operator==(const Date&, const Date&) = default;
};

// Today in the machine's local time zone.
Date LocalToday();
// The local date of a moment given in seconds since 1970.
Date LocalDateOf(std::int64_t unixSeconds);
// Today in UTC.
Date UTCToday();

// Moves d by `months` calendar months (negative = back). The day of the month is kept; when it
// does not exist in the target month the surplus days carry into the next month, so 31 March
// minus one month is 3 March (2 March in a leap year) and 29 February 2024 minus twelve months
// is 1 March 2023. Exact for every 64-bit month count from a present-day date.
Date AddMonths(Date d, long long months);

// AddMonths by minus `months`, for every 64-bit count including the smallest, whose negation no
// 64-bit integer holds: subtracting -2^63 months moves forward.
Date SubtractMonths(Date d, long long months);

// The months a window covers when the user asked for `requested`: below 1 means the default 12.
// Every place that reads a window's length asks this.
inline std::int64_t WindowMonths(std::int64_t requested) {
  return requested < 1 ? 12 : requested;
}

// "YYYY-MM-DD": the year zero-padded to at least four digits, with a leading '-' when negative.
std::string FormatDate(Date d);

}  // namespace kestrova::platform
