/*
 * Checks how kept weeks are assigned to months and years, and how their group tables are summed
 * into one. The calendar tests call monthof, yearof and periodname on fixed days and keys. The
 * others build weeks with group() and week(), pass them through PeriodSum in a chosen order, and
 * compare the resulting table as Rows. What matters throughout is that the weeks' dates, not the
 * order of adding, decide which week supplies names, member counts and all-time figures.
 */
#include "stats/periods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "stats/toplist.h"
#include "testutil.h"

namespace clanrank {
namespace {

using testutil::day;

// The day is first moved to the Thursday of its Monday-to-Sunday week, and year and month are both
// read from that. So 2025-12-29 moves to 2026-01-01 and gives {2026, 1}, with {2026, 0} as its
// year.
TEST(Periods, AWeekBelongsToTheMonthAndYearOfItsThursday) {
  struct {
    const char* day;  // a kept week's first day
    PeriodKey month;
  } cases[] = {
      {"2026-12-28", {2026, 12}},  // Thursday 2026-12-31
      {"2025-12-29", {2026, 1}},   // Thursday 2026-01-01: January, and 2026
      {"2025-12-31", {2026, 1}},   // a first week begun on its Wednesday
      {"2026-01-04", {2026, 1}},   // ... or on its Sunday
      {"2027-01-01", {2026, 12}},  // Friday of the week of Thursday 2026-12-31
      {"2027-01-04", {2027, 1}},  {"2026-11-30", {2026, 12}},  // Thursday 2026-12-03
      {"2026-08-31", {2026, 9}},  {"2026-06-29", {2026, 7}},
      {"2027-03-29", {2027, 4}},  {"2024-02-26", {2024, 2}},  // Thursday 29 February
      {"2020-12-28", {2020, 12}}, {"1970-01-01", {1970, 1}},  // day 0, a Thursday
      {"1969-12-29", {1970, 1}},                              // the Monday before day 0
      {"0001-01-01", {1, 1}},     {"0000-12-25", {0, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    EXPECT_EQ(monthof(day(c.day)), c.month);
    EXPECT_EQ(yearof(day(c.day)), (PeriodKey{c.month.year, 0}));
  }
  // The ends of the day numbers, whose Thursdays may lie beyond them.
  for (std::int32_t end : {INT32_MIN, INT32_MAX}) {
    // 2^31 days are about 5.88 million years, so a correct year passes 5,000,000 on either side.
    // Thursday arithmetic that wrapped in 32 bits could land at the opposite end.
    const PeriodKey month = monthof(end);
    EXPECT_GE(month.month, 1);
    EXPECT_LE(month.month, 12);
    // Widening comes before the negation, so that no negative year can overflow it.
    EXPECT_GT(month.year < 0 ? -std::int64_t{month.year} : month.year, 5'000'000);
  }
}

// Month 0 stands for a whole year and prints no month. Years are padded to four digits with the
// sign extra, so -44 gives "-0044", and longer years are not cut. INT32_MIN is there because its
// absolute value does not fit in 32 bits.
TEST(Periods, Names) {
  struct {
    PeriodKey key;
    const char* name;
  } cases[] = {
      {{2026, 12}, "2026-12"}, {{2026, 1}, "2026-01"},   {{2026, 0}, "2026"},
      {{5, 3}, "0005-03"},     {{0, 0}, "0000"},         {{-1, 0}, "-0001"},
      {{-44, 3}, "-0044-03"},  {{12345, 7}, "12345-07"}, {{INT32_MIN, 0}, "-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(periodname(c.key), c.name);
}

grouprec group(const char* name, std::uint64_t wulbytes, std::uint16_t wulfiles = 0,
               std::uint16_t nmembers = 1, std::uint64_t ulbytes = 0, std::uint16_t ulfiles = 0) {
  grouprec g;
  std::strncpy(g.name, name, maxgroupname);
  g.wulbytes = wulbytes;
  g.wulfiles = wulfiles;
  g.nmembers = nmembers;
  g.ulbytes = ulbytes;
  g.ulfiles = ulfiles;
  return g;
}

// Numbers follow position and members is the sum over the groups, as in a table built by a run.
// The upload and download totals are not derived from the groups; a test that needs them sets them
// itself.
KeptWeek week(const char* monday, std::vector<grouprec> gt) {
  KeptWeek w;
  w.first = day(monday);
  w.last = w.first + 6;
  w.closed = w.first + 7;
  for (std::size_t g = 0; g < gt.size(); ++g) {
    gt[g].num = static_cast<std::uint16_t>(g);
    w.table.members += gt[g].nmembers;
  }
  w.table.gt = std::move(gt);
  return w;
}

// What a group of the sum is: its name, weekly and all-time figures and
// members, and its number.
struct Row {
  std::string name;
  std::uint64_t wulbytes;
  std::uint16_t wulfiles, nmembers;
  std::uint64_t ulbytes;
  std::uint16_t ulfiles, num;
  bool operator==(const Row&) const = default;
};

std::vector<Row> rowsof(const GroupTable& t) {
  std::vector<Row> rows;
  for (const grouprec& g : t.gt)
    rows.push_back(
        {std::string(nameof(g)), g.wulbytes, g.wulfiles, g.nmembers, g.ulbytes, g.ulfiles, g.num});
  return rows;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it must stay in
// Row's namespace.
void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.name << " w" << r.wulbytes << "/" << r.wulfiles << " m" << r.nmembers << " a"
      << r.ulbytes << "/" << r.ulfiles << " #" << r.num << "}";
}

// Weeks go in exactly as listed, without sorting, so a caller controls the order of adding.
GroupTable sumof(const std::vector<KeptWeek>& weeks) {
  PeriodSum sum;
  for (const KeptWeek& w : weeks) sum.add(w);
  EXPECT_EQ(sum.weeks(), weeks.size());
  return sum.table();
}

TEST(Periods, TheSumOfOneWeekIsThatWeek) {
  KeptWeek w = week("2026-12-21", {group("Elite", 300, 3, 4, 9000, 90),
                                   group("Crew", 500, 65535, 2), group("Idle", 0, 0, 7, 5, 1)});
  // Eight different values make two swapped totals show up, and UINT64_MAX shows any narrowing.
  const std::uint64_t totals[] = {1, 2, 3, 4, 5, 6, 7, UINT64_MAX};
  std::uint64_t GroupTable::*const fields[] = {
      &GroupTable::totalulbytes,  &GroupTable::totaldlbytes,  &GroupTable::totalulfiles,
      &GroupTable::totaldlfiles,  &GroupTable::wtotalulbytes, &GroupTable::wtotaldlbytes,
      &GroupTable::wtotalulfiles, &GroupTable::wtotaldlfiles};
  for (std::size_t t = 0; t < 8; ++t) w.table.*fields[t] = totals[t];
  const GroupTable sum = sumof({w});
  EXPECT_EQ(rowsof(sum), rowsof(w.table));
  // Compares the whole name field, including the bytes after the terminator, which rowsof leaves
  // out.
  EXPECT_EQ(std::memcmp(sum.gt[0].name, w.table.gt[0].name, sizeof sum.gt[0].name), 0);
  for (std::size_t t = 0; t < 8; ++t) EXPECT_EQ(sum.*fields[t], totals[t]) << t;
  EXPECT_EQ(sum.members, w.table.members);

  const GroupTable none = PeriodSum().table();
  EXPECT_TRUE(none.gt.empty());
  EXPECT_EQ(none.members, 0u);
  EXPECT_EQ(none.wtotalulbytes, 0u);
  EXPECT_EQ(PeriodSum().weeks(), 0u);
}

// In the third case the newest week is added first, so the later adds must raise crew to 5 + 1 + 2
// = 8 without replacing its spelling, 9 members or 700 bytes. The fourth uses powers of ten so
// that each digit names its source: a is 1 + 1000 + 100000 = 101001, and a figure credited by
// position instead of by name would show.
TEST(Periods, TheSumsRules) {
  struct {
    const char* rule;
    std::vector<KeptWeek> weeks;  // as added
    std::vector<Row> sum;
  } cases[] = {
      {"weekly bytes add up in 64 bits, files wrap as 16-bit counters",
       {week("2026-12-07", {group("A", 0xFFFFFFFF, 65535)}),
        week("2026-12-14", {group("A", 0xFFFFFFFF, 2)})},
       {{"A", 0x1FFFFFFFE, 1, 1, 0, 0, 0}}},
      {"names match as group names match",
       {week("2026-12-07", {group("eLiTe", 1), group("\x80t", 10), group("Elite2", 100)}),
        week("2026-12-14", {group("ELITE", 2), group("\x87t", 20)})},
       {{"ELITE", 3, 0, 1, 0, 0, 0},
        {"\x87t", 20, 0, 1, 0, 0, 1},
        {"\x80t", 10, 0, 1, 0, 0, 2},
        {"Elite2", 100, 0, 1, 0, 0, 3}}},
      {"name, members and all-time figures of the latest week that lists the group",
       {week("2026-12-14", {group("crew", 5, 1, 9, 700, 70)}),
        week("2026-11-30", {group("CREW", 1, 1, 2, 100, 10), group("Old", 1, 1, 3, 50, 5)}),
        week("2026-12-07", {group("Crew", 2, 1, 4, 300, 30), group("old", 1, 1, 6, 60, 6)})},
       {{"crew", 8, 3, 9, 700, 70, 0}, {"old", 2, 2, 6, 60, 6, 1}}},
      {"groups that change places, or names at a place, from week to week",
       {week("2026-12-07", {group("A", 1), group("B", 10)}),
        week("2026-12-14", {group("b", 100), group("A", 1000)}),
        week("2026-12-21", {group("C", 10000), group("a", 100000), group("B", 1000000)})},
       {{"C", 10000, 0, 1, 0, 0, 0}, {"a", 101001, 0, 1, 0, 0, 1}, {"B", 1000110, 0, 1, 0, 0, 2}}},
      {"the latest week's groups in its order, then the others by the newest week listing them",
       {week("2026-11-30", {group("D", 1), group("C", 1), group("E", 1)}),
        week("2026-12-14", {group("B", 1), group("A", 1)}),
        week("2026-12-07", {group("C", 1), group("A", 1), group("F", 1)})},
       {{"B", 1, 0, 1, 0, 0, 0},
        {"A", 2, 0, 1, 0, 0, 1},
        {"C", 2, 0, 1, 0, 0, 2},
        {"F", 1, 0, 1, 0, 0, 3},
        {"D", 1, 0, 1, 0, 0, 4},
        {"E", 1, 0, 1, 0, 0, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(rowsof(sumof(c.weeks)), c.sum);
  }
}

// All-time totals come from the latest week (300), while weekly totals add up: 10 + 11 + 12 = 33.
TEST(Periods, TheOrderOfAddingChangesNothing) {
  std::vector<KeptWeek> weeks = {
      week("2026-11-30", {group("Low", 7, 1, 1, 10, 1), group("Both", 3, 2, 5, 40, 4)}),
      week("2026-12-07", {group("both", 4, 3, 6, 70, 7), group("Mid", 9, 4, 2, 20, 2)}),
      week("2026-12-14", {group("Top", 1, 5, 3, 30, 3), group("BOTH", 5, 6, 7, 90, 9)}),
  };
  weeks[0].table.totalulbytes = 100;
  weeks[1].table.totalulbytes = 200;
  weeks[2].table.totalulbytes = 300;
  for (std::size_t w = 0; w < 3; ++w) weeks[w].table.wtotalulbytes = 10 + w;
  // Must start sorted: next_permutation stops after the last ordering, so only from here does the
  // loop reach the other five.
  std::vector<std::size_t> order = {0, 1, 2};
  const GroupTable first = sumof(weeks);
  EXPECT_EQ(first.totalulbytes, 300u);
  EXPECT_EQ(first.wtotalulbytes, 33u);
  // Each group counts once, with the members of the latest week listing it: BOTH brings 7, not 5 +
  // 6 + 7.
  EXPECT_EQ(first.members, 7u + 3 + 2 + 1);
  EXPECT_EQ((rowsof(first)), (std::vector<Row>{{"Top", 1, 5, 3, 30, 3, 0},
                                               {"BOTH", 12, 11, 7, 90, 9, 1},
                                               {"Mid", 9, 4, 2, 20, 2, 2},
                                               {"Low", 7, 1, 1, 10, 1, 3}}));
  while (std::next_permutation(order.begin(), order.end())) {
    std::vector<KeptWeek> shuffled;
    for (std::size_t w : order) shuffled.push_back(weeks[w]);
    const GroupTable t = sumof(shuffled);
    EXPECT_EQ(rowsof(t), rowsof(first));
    EXPECT_EQ(t.totalulbytes, first.totalulbytes);
    EXPECT_EQ(t.wtotalulbytes, first.wtotalulbytes);
    EXPECT_EQ(t.members, first.members);
  }
}

TEST(Periods, EqualSumsRankAsTheLatestWeekOrdersThem) {
  // All three sum to 10: the latest week's groups come first, in its order,
  // then the one only the week before lists; equal sums rank the lower
  // group number first.
  const GroupTable t = sumof({week("2026-12-07", {group("Earlier", 10), group("First", 6)}),
                              week("2026-12-14", {group("First", 4), group("Later", 10)})});
  std::vector<std::string> ranked;
  // The top list holds positions in t.gt. Numbering by order of adding would have put Earlier
  // first.
  for (std::uint32_t g : makeweektoplist(t.gt)) ranked.emplace_back(nameof(t.gt[g]));
  EXPECT_EQ(ranked, (std::vector<std::string>{"First", "Later", "Earlier"}));
}

}  // namespace
}  // namespace clanrank
