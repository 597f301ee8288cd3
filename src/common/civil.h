// Dates of the proleptic Gregorian calendar and day numbers (days since
// 1970-01-01), both ways, for every day an int32 can hold and beyond: the
// civil-from-days method over 400-year eras of 146097 days, each year
// taken to start on March 1 so that a leap day comes last.
#pragma once

#include <cstdint>

namespace clanrank {

struct Civil {
  std::int64_t year;
  int month;  // 1 to 12
  int day;    // 1 to 31
};

Civil civilfromdays(std::int64_t days);

// `c` must be a real date.
std::int64_t daysfromcivil(Civil c);

}  // namespace clanrank
