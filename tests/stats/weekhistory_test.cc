/*
 * Tests the file format that keeps a finished week, and the names that stand for such weeks. A
 * fixture is laid out field by field without the encoder, so decoding and encoding are both
 * checked against bytes that neither of them made. The damage tests then change the length or one
 * field of that fixture and expect a refusal with a given errno. The name tests turn day numbers
 * into dates, map days to their Monday and back, and refuse other spellings.
 */
#include "stats/weekhistory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "testutil.h"

namespace clanrank {
namespace {

using testutil::day;
using testutil::le;

// A kept week's header, laid out here field by field, independently of the
// encoder. Defaults describe a valid file of `count` records.
struct Header {
  std::string magic = "CLANWEEK";
  std::uint32_t version = 1;
  std::uint32_t headersize = 112;
  std::int32_t first = 0, last = 0, closed = 0;
  std::uint32_t count = 0;
  std::uint64_t members = 0;
  std::uint64_t totals[8] = {};
  std::string extra;  // header bytes after the reserved ones
};

// The fields up to the member count take 40 bytes, the eight totals 64 and the zero bytes 8, which
// makes the 112 of headersize. Nothing is checked here, so a test can give a size or count that
// does not fit the file.
std::string headerbytes(const Header& h) {
  std::string b = h.magic + le(h.version, 4) + le(h.headersize, 4) +
                  le(static_cast<std::uint32_t>(h.first), 4) +
                  le(static_cast<std::uint32_t>(h.last), 4) +
                  le(static_cast<std::uint32_t>(h.closed), 4) + le(h.count, 4) + le(h.members, 8);
  for (std::uint64_t t : h.totals) b += le(t, 8);
  return b + std::string(8, '\0') + h.extra;
}

// Wednesday to Sunday: the first run of the week came on a Wednesday, and
// the week ended at a Tuesday's run.
Header fixtureheader() {
  Header h;
  h.first = day("2026-12-23");
  h.last = day("2026-12-27");
  h.closed = day("2026-12-29");
  h.count = 2;
  h.members = 0x0102030405060708;
  // Each total is different, so a swapped pair shows: the first is 0x1000000000000000, the second
  // 0x2000000000000001, and the last has its top bit set.
  for (int i = 0; i < 8; ++i) h.totals[i] = 0x1000000000000000ull * (i + 1) + i;
  return h;
}

// Records of 56 bytes: name, all-time and weekly bytes, all-time and weekly files, number,
// members. Several values sit at or near the end of their range, and the second name has bytes
// above 0x7f that must come through unchanged.
std::string fixturerecords() {
  return testutil::groupbytes("Elite", 0xffffffffffffffff, 0x8000000000000001, 0xfffe, 7, 0, 3) +
         testutil::groupbytes("\x80\xe1 Crew", 5, 0, 1, 0, 1, 0xffff);
}

std::string fixturefile() {
  return headerbytes(fixtureheader()) + fixturerecords();
}

void expectfixture(const KeptWeek& w) {
  EXPECT_EQ(w.first, day("2026-12-23"));
  EXPECT_EQ(w.last, day("2026-12-27"));
  EXPECT_EQ(w.closed, day("2026-12-29"));
  const GroupTable& t = w.table;
  EXPECT_EQ(t.members, 0x0102030405060708u);
  // Listed in the order of the header's totals: all-time before weekly, bytes before files,
  // uploads before downloads.
  const std::uint64_t got[] = {t.totalulbytes,  t.totaldlbytes,  t.totalulfiles,  t.totaldlfiles,
                               t.wtotalulbytes, t.wtotaldlbytes, t.wtotalulfiles, t.wtotaldlfiles};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], fixtureheader().totals[i]) << "total " << i;
  // Fatal, because the lines below index both groups.
  ASSERT_EQ(t.groups(), 2u);
  EXPECT_STREQ(t.gt[0].name, "Elite");
  EXPECT_EQ(t.gt[0].ulbytes, 0xffffffffffffffffu);
  EXPECT_EQ(t.gt[0].wulbytes, 0x8000000000000001u);
  EXPECT_EQ(t.gt[0].ulfiles, 0xfffe);
  EXPECT_EQ(t.gt[0].wulfiles, 7);
  EXPECT_EQ(t.gt[0].nmembers, 3);
  EXPECT_STREQ(t.gt[1].name, "\x80\xe1 Crew");
  EXPECT_EQ(t.gt[1].num, 1);
  EXPECT_EQ(t.gt[1].nmembers, 0xffff);
}

TEST(KeptWeek, FixtureDecodesToItsFields) {
  KeptWeek w;
  int errnum = 0;
  ASSERT_TRUE(decodekeptweek(fixturefile(), &w, &errnum));
  expectfixture(w);
}

TEST(KeptWeek, EncodeLaysOutTheFixtureBytes) {
  KeptWeek w;
  int errnum = 0;
  ASSERT_TRUE(decodekeptweek(fixturefile(), &w, &errnum));
  EXPECT_EQ(encodekeptweek(w), fixturefile());

  // Days before 1970 are signed: the week of Monday 1969-12-22, closed on
  // the Monday after.
  KeptWeek empty{.first = -10, .last = -4, .closed = -3, .table = {}};
  Header h;
  h.first = -10;
  h.last = -4;
  h.closed = -3;
  EXPECT_EQ(encodekeptweek(empty), headerbytes(h));
  // w still holds the fixture's two groups, so the count of 0 below also shows that decoding
  // replaces the old table.
  ASSERT_TRUE(decodekeptweek(headerbytes(h), &w, &errnum));
  EXPECT_EQ(w.first, -10);
  EXPECT_EQ(w.last, -4);
  EXPECT_EQ(w.closed, -3);
  EXPECT_EQ(w.table.groups(), 0u);
}

TEST(KeptWeek, ALongerHeaderIsSkipped) {
  Header h = fixtureheader();
  h.extra = "later fields";
  // 12 bytes more, so the records start at byte 124; a decoder that assumed 112 would take the
  // extra text for a group's name.
  h.headersize = static_cast<std::uint32_t>(112 + h.extra.size());
  KeptWeek w;
  int errnum = 0;
  ASSERT_TRUE(decodekeptweek(headerbytes(h) + fixturerecords(), &w, &errnum));
  expectfixture(w);
  EXPECT_EQ(encodekeptweek(w), fixturefile());  // written back as version 1 knows it
}

TEST(KeptWeek, EveryTruncationAndAnExtraByteAreRefused) {
  const std::string file = fixturefile();
  // The fixture has 224 bytes, so n runs from 0 to 225 and leaves out 224. At 168 the cut falls
  // exactly between the two records, and only the header's count of 2 shows that one is gone.
  for (std::size_t n = 0; n <= file.size() + 1; ++n) {
    if (n == file.size()) continue;
    SCOPED_TRACE(n);
    // A copy of exactly n bytes, so the sanitizers see any read past it.
    std::string bytes = n <= file.size() ? file.substr(0, n) : file + '\0';
    KeptWeek w;
    w.closed = 42;
    int errnum = 0;
    EXPECT_FALSE(decodekeptweek(bytes, &w, &errnum));
    EXPECT_EQ(errnum, EINVAL);
    EXPECT_EQ(w.closed, 42);  // left as it was
  }
}

TEST(KeptWeek, DamagedFilesAreRefused) {
  const std::size_t rec0 = 112, rec1 = 112 + 56;
  // Header offsets used here: version 8, header size 12, last day 20, closing day 24, record count
  // 28. A newer version gives ENOTSUP, which a caller can tell from damage. A 30-byte name is
  // refused although two zero bytes still end it, and so is a stray byte behind a name's
  // terminator.
  struct {
    const char* what;
    std::size_t at;
    std::string bytes;
    int errnum;
  } cases[] = {
      {"magic", 0, "CLANWEEX", EINVAL},
      {"lower-case magic", 0, "clanweek", EINVAL},
      {"version 0", 8, le(0, 4), EINVAL},
      {"version 2", 8, le(2, 4), ENOTSUP},
      {"version 2^32-1", 8, le(0xffffffff, 4), ENOTSUP},
      {"header size 111", 12, le(111, 4), EINVAL},
      {"header size 0", 12, le(0, 4), EINVAL},
      {"header size past the end", 12, le(0xffffffff, 4), EINVAL},
      {"header size eats a record", 12, le(112 + 56, 4), EINVAL},
      {"one record more", 28, le(3, 4), EINVAL},
      {"one record less", 28, le(1, 4), EINVAL},
      {"2^32-1 records", 28, le(0xffffffff, 4), EINVAL},
      {"last day not the Sunday", 20, le(day("2026-12-28"), 4), EINVAL},
      {"closed on the last day", 24, le(day("2026-12-27"), 4), EINVAL},
      {"closed before the week", 24, le(0xffffffff, 4), EINVAL},
      {"unterminated name", rec0, std::string(32, 'x'), EINVAL},
      {"30-byte name", rec0, std::string(30, 'x'), EINVAL},
      {"bytes after the name", rec1 + 20, "x", EINVAL},
      {"record number", rec1 + 52, le(0, 2), EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = fixturefile();
    // Takes out as many bytes as it puts in, so the length stays 224 and the changed field alone
    // brings the refusal.
    file.replace(c.at, c.bytes.size(), c.bytes);
    KeptWeek w;
    int errnum = 0;
    EXPECT_FALSE(decodekeptweek(file, &w, &errnum));
    EXPECT_EQ(errnum, c.errnum);
  }
}

TEST(KeptWeek, AShortHeaderIsRefusedWhereTheSizeAddsUp) {
  // Read from byte 56, the header's zero totals and reserved bytes would pass
  // for a record 0 without name, and the one real record for record 1.
  Header h;
  h.first = day("2026-12-21");
  h.last = h.first + 6;
  h.closed = h.last + 1;
  h.headersize = 56;
  h.count = 2;
  const std::string file = headerbytes(h) + testutil::groupbytes("Crew", 5, 0, 1, 0, 1, 1);
  // Makes sure the sizes do add up, 56 + 2 * 56 = 168, so that a check of the sum alone would let
  // this file through.
  ASSERT_EQ(file.size(), 56u + 2 * 56);
  KeptWeek w;
  int errnum = 0;
  EXPECT_FALSE(decodekeptweek(file, &w, &errnum));
  EXPECT_EQ(errnum, EINVAL);
}

TEST(KeptWeek, TheSixtyFiveThousandSeventhRecordIsNumberZero) {
  Header h;
  h.first = day("2026-12-21");
  h.last = h.first + 6;
  h.closed = h.last + 1;
  h.count = 65537;
  std::string file = headerbytes(h);
  // A record's number has 16 bits while the count has 32: index 65536 is stored as 0, and the
  // decoder has to accept that as the right number.
  for (std::uint32_t g = 0; g < h.count; ++g)
    file += testutil::groupbytes("g", 1, 0, 0, 0, static_cast<std::uint16_t>(g), 1);
  KeptWeek w;
  int errnum = 0;
  ASSERT_TRUE(decodekeptweek(file, &w, &errnum));
  EXPECT_EQ(w.table.gt.back().num, 0);
  EXPECT_EQ(encodekeptweek(w), file);
}

TEST(WeekNames, DatesOfDayNumbers) {
  // Dates follow the Gregorian calendar extended backwards, with a year 0. Years have at least
  // four digits, more where needed, and a minus sign below 0.
  struct {
    std::int32_t day;
    const char* date;
  } cases[] = {
      {0, "1970-01-01"},
      {-1, "1969-12-31"},
      {11016, "2000-02-29"},  // a leap day of a century divisible by 400
      {11017, "2000-03-01"},
      {19782, "2024-02-29"},
      {-25508, "1900-03-01"},  // 1900 has no 29 February
      {-25509, "1900-02-28"},
      {20808, "2026-12-21"},
      {-719528, "0000-01-01"},
      {-719529, "-0001-12-31"},
      {2932896, "9999-12-31"},
      {2932897, "10000-01-01"},
      {INT32_MAX, "5881580-07-11"},
      {INT32_MIN, "-5877641-06-23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(isodate(c.day), c.date);
  }
}

TEST(WeekNames, ADayIsNamedAfterItsMonday) {
  struct {
    const char* day;
    const char* name;
  } cases[] = {
      {"2026-12-21", "2026-12-21"},                                // Monday
      {"2026-12-27", "2026-12-21"},                                // Sunday
      {"2026-12-28", "2026-12-28"}, {"2027-01-01", "2026-12-28"},  // the week of a new year
      {"2024-03-03", "2024-02-26"},                                // across a leap day
      {"1970-01-01", "1969-12-29"}, {"1969-12-28", "1969-12-22"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    EXPECT_EQ(keptweekname(day(c.day)), c.name);
    std::int32_t monday = 0;
    // Parsing has to undo the naming: the day it gives must print as the same Monday.
    ASSERT_TRUE(parsekeptweekname(c.name, &monday));
    EXPECT_EQ(isodate(monday), c.name);
  }
}

TEST(WeekNames, NamesRoundTripOverTheWholeRange) {
  // Each window of 800 days crosses at least two new years. Between them they cover the starts of
  // the years 0, 1970 and 10000 and the leap day of 2000. The first begins at INT32_MIN + 7 so
  // that its Monday, up to 6 days earlier, still fits.
  const std::int32_t starts[] = {INT32_MIN + 7, -719540, -800, 0, 10950, 2932890, INT32_MAX - 800};
  for (std::int32_t start : starts) {
    // For the last start, start + 800 is exactly INT32_MAX, so neither the sum nor ++d overflows.
    for (std::int32_t d = start; d < start + 800 && d >= start; ++d) {
      const std::string name = keptweekname(d);
      std::int32_t monday = 0;
      ASSERT_TRUE(parsekeptweekname(name, &monday)) << d << " " << name;
      ASSERT_TRUE(monday <= d && d - monday < 7) << d << " " << name;
      ASSERT_EQ(keptweekname(monday), name);
    }
  }
}

TEST(WeekNames, OtherNamesAreRefused) {
  // In -0000-01-03 only the sign is wrong, since 0000-01-03 is a Monday. The years of seven nines
  // lie outside the reach of a 32-bit day number, which ends in 5881580.
  const char* names[] = {
      "",
      "2026-12-22",  // a Tuesday
      "2026-12-21 ",
      " 2026-12-21",
      "2026-12-21.tmp",
      "2026-12-2",
      "2026-1-21",
      "26-12-21",
      "02026-12-21",
      "+2026-12-21",
      "2026/12/21",
      "2026-12-21\n",
      "2021-02-29",  // a Monday, were 2021 a leap year
      "2026-13-01",
      "2026-00-07",
      "2026-11-31",
      "-0000-01-03",
      "--2026-12-21",
      "9999999-01-01",
      "-9999999-01-01",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::int32_t monday = 12345;
    EXPECT_FALSE(parsekeptweekname(name, &monday));
    EXPECT_EQ(monday, 12345);
  }
  std::int32_t monday = 0;
  // The explicit length keeps the NUL in the name. As a C string in the table above it would end
  // before the NUL and be a valid name.
  EXPECT_FALSE(parsekeptweekname(std::string_view("2026-12-21\0", 11), &monday));
}

}  // namespace
}  // namespace clanrank
