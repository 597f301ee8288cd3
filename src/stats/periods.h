// Months and years of kept weeks (stats/weekhistory.h), and the sum of
// several kept weeks as one group table, from which a month's or a year's
// ranking is made as a week's is (stats/toplist.h).
//
// A week runs Monday to Sunday and belongs to the month and the year that
// hold its Thursday, as ISO 8601 weeks do: so every week belongs to exactly
// one month, the one that holds at least four of its days, and the week of
// Monday 2025-12-29 (Thursday 2026-01-01) is January's, and 2026's.
//
// The sum of weeks, whatever order they come in:
//   - a group is one group in all of them when its names match as group
//     names always match (groupindex.h samegroup);
//   - its weekly bytes are summed in 64 bits and its weekly files as every
//     group file count is, as a 16-bit counter that wraps;
//   - its name, its members and its all-time bytes and files are those of
//     the latest week that lists it;
//   - the eight totals: the weekly ones summed in 64 bits, the all-time ones
//     the latest week's; members is the sum of the groups' members;
//   - the groups are numbered the latest week's first, in its order, then
//     those only earlier weeks list, by the newest week that lists them and
//     in its order, so that equal amounts rank as in those weeks (the lower
//     group number first).
// A sum of one week is that week's table as it is. Weeks are told apart by
// their first day: add each week once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "stats/groupindex.h"
#include "stats/grouptable.h"
#include "stats/siphash.h"
#include "stats/weekhistory.h"

namespace clanrank {

struct PeriodKey {
  std::int32_t year = 0;
  int month = 0;  // 1 to 12; 0: the whole year
  bool operator==(const PeriodKey&) const = default;
};

/// The month, and the year, of the Monday-to-Sunday week that holds `day`
/// (a kept week's first day, which is its Monday or, for a board's first
/// week, a later day of it).
PeriodKey monthof(std::int32_t day);
PeriodKey yearof(std::int32_t day);

/// "2026-12" for a month, "2026" for a year: the year with at least four
/// digits and a '-' before it when below 0, as in dates (weekhistory.h
/// isodate).
std::string periodname(const PeriodKey& key);

class PeriodSum {
 public:
  explicit PeriodSum(const SipKey& key = randomsipkey()) : index_(key) {}

  void add(const KeptWeek& week);
  /// The sum as a table; an empty one when no week was added.
  GroupTable table() const;
  std::size_t weeks() const { return weeks_; }

 private:
  std::size_t groupof(const grouprec& g, std::size_t p);

  // Where a group's name, members and all-time figures come from.
  struct Listing {
    std::int32_t week = 0;       // first day of the latest week that lists it
    std::uint32_t position = 0;  // its place in that week
  };

  std::vector<grouprec> groups_;  // the sums, in the order first met
  std::vector<Listing> latest_;   // one per group
  GroupIndex index_;
  // The sum's group of each position of the week added last: weeks list
  // their groups mostly in the same order, so a name is mostly found there
  // without a lookup.
  std::vector<std::size_t> lastweek_;
  std::size_t weeks_ = 0;
  std::int32_t newest_ = 0;  // first day of the latest week added
  GroupTable totals_;        // the totals; its gt stays empty
};

}  // namespace clanrank
