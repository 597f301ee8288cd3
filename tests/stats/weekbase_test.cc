/*
 * Tests the weekly base: a start day and a snapshot of each user's counters, from which the week's
 * growth is worked out. The first tests call the day arithmetic and the subtraction directly on
 * literal records. The WeekFile tests use paths in a temporary directory, with short, overlong and
 * missing files, and compare encoded content with bytes laid out by the test helpers.
 */
#include "stats/weekbase.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "contentbytes.h"
#include "testutil.h"

namespace clanrank {
namespace {

using testutil::bytesof;

using testutil::User;

// The initialiser is positional, so it follows userrec's own order, in which the stamp comes
// before the file counts and not after them.
userrec asrec(const User& u) {
  return userrec{u.ulbytes, u.dlbytes, u.stamp, u.ulfiles, u.dlfiles, u.auxword};
}

TEST(WeekBase, EnddateIsTheSundayOfTheWeek) {
  struct {
    const char* day;
    const char* sunday;
  } cases[] = {
      {"2026-12-21", "2026-12-27"},  // Monday
      {"2026-12-23", "2026-12-27"},  // Wednesday
      {"2026-12-27", "2026-12-27"},  // Sunday
      {"2026-12-28", "2027-01-03"},  // next Monday
      {"1978-01-02", "1978-01-08"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    EXPECT_EQ(enddate(testutil::day(c.day)), testutil::day(c.sunday));
  }
  // Day 0 is a Thursday whose Sunday is day 3; the expected 10 is the Sunday a week later.
  EXPECT_EQ(enddate(0), 10);                 // an empty base counts as long ended
  // This can hold only if enddate returns a type wider than 32 bits.
  EXPECT_GT(enddate(INT32_MAX), INT32_MAX);  // no overflow on a damaged start day
  EXPECT_LT(enddate(INT32_MIN), 0);
}

TEST(WeekBase, DayNumberTruncates) {
  EXPECT_EQ(daynumber(86399), 0);
  EXPECT_EQ(daynumber(86400), 1);
  // Rounding is toward zero; rounding down would give -1.
  EXPECT_EQ(daynumber(-1), 0);
}

TEST(WeekBase, WeeklyAmounts) {
  std::vector<userrec> ub = {
      asrec({.ulbytes = 500, .dlbytes = 90, .ulfiles = 12, .dlfiles = 3, .stamp = 1}),
      asrec({.ulbytes = 100, .dlbytes = 80, .ulfiles = 7, .dlfiles = 1, .stamp = 2}),  // went down
      asrec(
          {.ulbytes = 70, .dlbytes = 60, .ulfiles = 5, .dlfiles = 4, .stamp = 99}),   // new account
      asrec({.ulbytes = 40, .dlbytes = 30, .ulfiles = 2, .dlfiles = 2, .stamp = 4}),  // beyond base
  };
  std::vector<weekrec> wb = {
      {.ulbytes = 200, .dlbytes = 10, .stamp = 1, .ulfiles = 10, .dlfiles = 1},
      {.ulbytes = 300, .dlbytes = 100, .stamp = 2, .ulfiles = 10, .dlfiles = 2},
      {.ulbytes = 1, .dlbytes = 1, .stamp = 3, .ulfiles = 1, .dlfiles = 1},
      {.ulbytes = 5, .dlbytes = 5, .stamp = 4, .ulfiles = 1, .dlfiles = 1},
  };
  // Turns wb from snapshots into growth, in place. The 3 is the number of records that came from
  // the base, so the fourth is ignored although its stamp matches its user's.
  weeklyamounts(ub, wb, 3);
  auto amounts = [](const weekrec& w) {
    return std::vector<std::uint64_t>{w.ulbytes, w.dlbytes, w.ulfiles, w.dlfiles};
  };
  EXPECT_EQ(amounts(wb[0]), (std::vector<std::uint64_t>{300, 80, 2, 2}));
  // Byte amounts that fell become 0, while the 16-bit file counts wrap: 7 - 10 gives 65533 and 1 -
  // 2 gives 65535.
  EXPECT_EQ(amounts(wb[1]), (std::vector<std::uint64_t>{0, 0, 65533, 65535}));
  // Stamp 99 does not match the base's 3, so the account's whole amounts count for this week.
  EXPECT_EQ(amounts(wb[2]), (std::vector<std::uint64_t>{70, 60, 5, 4}));
  EXPECT_EQ(amounts(wb[3]), (std::vector<std::uint64_t>{40, 30, 2, 2}));
}

TEST(WeekBase, GrowthPastTheSignBitClampsToZero) {
  // The difference, 0x8000000000000004, is negative as a signed number and so counts as no growth.
  std::vector<userrec> ub = {asrec({.ulbytes = 0x8000000000000005, .stamp = 1})};
  std::vector<weekrec> wb = {{.ulbytes = 1, .stamp = 1}};
  weeklyamounts(ub, wb, 1);
  EXPECT_EQ(wb[0].ulbytes, 0u);
}

class WeekFile : public ::testing::Test {
 protected:
  std::string path() const { return dir / "clanrank.week"; }
  WeekBase read(std::size_t users) {
    WeekBase week;
    int fd = ::open(path().c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(readwb(fd, users, &week), 0);
    return week;
  }
  testutil::TempDir dir;
};

TEST_F(WeekFile, ShortFilesReadAsStartDayZero) {
  // Files of 0, 1 and 3 bytes are too short for the 4-byte start day, yet the table still gets a
  // record for each user.
  for (std::string bytes : {std::string(), std::string("\x01"), std::string("\x01\x02\x03")}) {
    testutil::writefile(path(), bytes);
    WeekBase week = read(2);
    EXPECT_EQ(week.wbstart, 0);
    EXPECT_EQ(week.wbusers, 0u);
    EXPECT_EQ(week.wb.size(), 2u);
  }
}

TEST_F(WeekFile, RecordCountIsBoundedByUsersAndByWholeRecords) {
  // Three whole records and a 7-byte tail: 2 users take the first two records, 5 users take all
  // three, and user 4 is left with zero.
  std::string bytes = testutil::le(20000, 4) + testutil::weekbytes({.ulbytes = 7, .stamp = 1}) +
                      testutil::weekbytes({.ulbytes = 8, .stamp = 2}) +
                      testutil::weekbytes({.ulbytes = 9, .stamp = 3}) + "partial";
  testutil::writefile(path(), bytes);
  WeekBase few = read(2);
  EXPECT_EQ(few.wbstart, 20000);
  EXPECT_EQ(few.wbusers, 2u);
  EXPECT_EQ(few.wb[1].ulbytes, 8u);
  WeekBase many = read(5);
  EXPECT_EQ(many.wbusers, 3u);
  EXPECT_EQ(many.wb[2].stamp, 3u);
  EXPECT_EQ(many.wb[4].ulbytes, 0u);
}

TEST_F(WeekFile, NegativeStartDay) {
  testutil::writefile(path(), testutil::le(0xfffffffe, 4));
  EXPECT_EQ(read(0).wbstart, -2);
}

TEST_F(WeekFile, ADirectoryIsAReadError) {
  testutil::makedirs(path());
  // Opening a directory for reading succeeds; the error comes from the read, and readwb returns it
  // as its value.
  int fd = ::open(path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  WeekBase week;
  EXPECT_EQ(readwb(fd, 3, &week), EISDIR);
}

TEST_F(WeekFile, MakeWeekBaseWritesDayAndSnapshots) {
  std::vector<userrec> ub = {
      asrec({.ulbytes = 1, .dlbytes = 2, .ulfiles = 3, .dlfiles = 4, .stamp = 5, .auxword = 6}),
      asrec({.ulbytes = 7, .stamp = 8})};
  EXPECT_EQ(
      bytesof(weekbasecontent(ub, 20443)),
      testutil::le(20443, 4) +
          testutil::weekbytes(
              {.ulbytes = 1, .dlbytes = 2, .ulfiles = 3, .dlfiles = 4, .stamp = 5, .auxword = 6}) +
          testutil::weekbytes({.ulbytes = 7, .stamp = 8}));
}

// The phase only reads: a missing base is the run's to write, and its
// week's amounts are 0 meanwhile.
TEST_F(WeekFile, PhaseFindsAMissingBase) {
  std::vector<userrec> ub = {asrec({.ulbytes = 10, .stamp = 1}),
                             asrec({.ulbytes = 20, .stamp = 2})};
  const std::int32_t wednesday = testutil::day("2026-12-23");
  // The second path lies below a regular file, so opening it fails with ENOTDIR instead of ENOENT;
  // both count as missing.
  for (const std::string& where : {path(), dir / "notadir/clanrank.week"}) {
    SCOPED_TRACE(where);
    testutil::writefile(dir / "notadir", "x");  // ENOTDIR below it
    WeekBase week;
    EXPECT_EQ(weekphase(where, ub, wednesday, &week).kind, Status::missing);
    EXPECT_FALSE(testutil::exists(where));
    // Without a base the week is taken to start today and still ends on its Sunday.
    EXPECT_EQ(week.wbstart, wednesday);
    EXPECT_EQ(week.currdate, wednesday);
    EXPECT_EQ(week.wbend, testutil::day("2026-12-27"));
    EXPECT_EQ(week.wb.size(), 2u);
    EXPECT_EQ(week.wb[0].ulbytes, 0u);
    EXPECT_EQ(week.wb[1].ulbytes, 0u);
  }
}

}  // namespace
}  // namespace clanrank
