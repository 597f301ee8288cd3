/*
 * Pins down how groups are ranked by upload bytes, over all time and over the week. The cases
 * build small tables in which a group's position is its number, and compare the numbers in the
 * returned list with a literal one. Zero amounts drop out, ties go to the lower number, and
 * amounts compare as signed.
 */
#include "stats/toplist.h"

#include <gtest/gtest.h>

namespace clanrank {
namespace {

std::vector<grouprec> table(std::vector<std::pair<std::uint64_t, std::uint64_t>> amounts) {
  std::vector<grouprec> gt;
  for (auto [all, week] : amounts) {
    grouprec g;
    g.ulbytes = all;
    g.wulbytes = week;
    g.num = static_cast<std::uint16_t>(gt.size());
    gt.push_back(g);
  }
  return gt;
}

using List = std::vector<std::uint32_t>;

TEST(TopList, RanksByBytesLeavingOutZero) {
  auto gt = table({{5, 0}, {0, 3}, {9, 3}});
  EXPECT_EQ(maketoplist(gt), (List{2, 0}));
  EXPECT_EQ(makeweektoplist(gt), (List{1, 2}));  // tie: lower group number first
}

TEST(TopList, TiesKeepGroupOrderWhateverTheirPlace) {
  auto gt = table({{7, 0}, {9, 0}, {7, 0}, {9, 0}, {7, 0}, {1, 0}});
  EXPECT_EQ(maketoplist(gt), (List{1, 3, 0, 2, 4, 5}));
}

TEST(TopList, LimitKeepsTheBestInOrder) {
  auto gt = table({{3, 0}, {9, 0}, {7, 0}, {9, 0}, {1, 0}, {8, 0}});
  EXPECT_EQ(maketoplist(gt, 3), (List{1, 3, 5}));
  // A limit of 0 gives an empty list, not an unlimited one.
  EXPECT_EQ(maketoplist(gt, 0), List{});
  EXPECT_EQ(maketoplist(gt, 100), (List{1, 3, 5, 2, 0, 4}));
}

TEST(TopList, TopBitSumsRankLast) {
  // As signed amounts group 0 has the lowest value there is and group 2 has -1, so both follow the
  // positive 1 and 2, group 2 first.
  auto gt = table({{0x8000000000000000, 0}, {1, 0}, {UINT64_MAX, 0}, {2, 0}});
  EXPECT_EQ(maketoplist(gt), (List{3, 1, 2, 0}));
}

TEST(TopList, EmptyTable) {
  EXPECT_TRUE(maketoplist({}).empty());
  EXPECT_TRUE(makeweektoplist({}).empty());
}

TEST(TopList, BytesAloneDecideAndCompareSigned) {
  auto gt = table({{5, UINT64_MAX}, {6, 1}});
  gt[0].ulfiles = 1000;  // more files, fewer bytes: ranks lower
  EXPECT_EQ(maketoplist(gt), (List{1, 0}));
  EXPECT_EQ(makeweektoplist(gt), (List{1, 0}));  // UINT64_MAX is -1 as a signed amount
}

}  // namespace
}  // namespace clanrank
