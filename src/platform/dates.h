#pragma once
// Calendar helpers on plain dates.
#include <chrono>
#include <string>

namespace kestrova::platform {

struct Date {
  int year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

// Today in the machine's local time zone.
Date LocalToday();
// Today in UTC.
Date UTCToday();

// Moves d by `months` calendar months (negative = back). The day of the month is kept; when it
// does not exist in the target month the surplus days carry into the next month, so 31 March
// minus one month is 3 March (2 March in a leap year).
Date AddMonths(Date d, long long months);

// "YYYY-MM-DD".
std::string FormatDate(Date d);

}  // namespace kestrova::platform
