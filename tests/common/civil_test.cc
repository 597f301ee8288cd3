// Dates and day numbers, both ways: the days around leap days, century
// years and the era's start, before 1970, and at the ends of an int32 day.
#include "common/civil.h"

#include <gtest/gtest.h>

#include <climits>

namespace clanrank {
namespace {

struct DateCase {
  const char* what;
  std::int64_t days;
  Civil date;
};

const DateCase kDates[] = {
    {"the epoch", 0, {1970, 1, 1}},
    {"the day before it", -1, {1969, 12, 31}},
    {"a leap day", 11016, {2000, 2, 29}},
    {"the day after a leap day", 11017, {2000, 3, 1}},
    {"a century year without a leap day", -25508, {1900, 3, 1}},
    {"the last day of a year", 20818, {2026, 12, 31}},
    {"the first day of an era", -719468, {0, 3, 1}},
    {"a day before year 0", -719529, {-1, 12, 31}},
    {"the last int32 day", INT32_MAX, {5881580, 7, 11}},
    {"the first int32 day", INT32_MIN, {-5877641, 6, 23}},
};

TEST(Civil, DatesAndDayNumbersBothWays) {
  for (const DateCase& c : kDates) {
    SCOPED_TRACE(c.what);
    const Civil got = civilfromdays(c.days);
    EXPECT_EQ(got.year, c.date.year);
    EXPECT_EQ(got.month, c.date.month);
    EXPECT_EQ(got.day, c.date.day);
    EXPECT_EQ(daysfromcivil(c.date), c.days);
  }
}

}  // namespace
}  // namespace clanrank
