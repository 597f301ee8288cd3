/*
 * Turns days into month and year keys by way of their week's Thursday, and folds kept weeks into
 * one group table. PeriodSum::add() resolves each listed group to an index shared by groups_ and
 * latest_, adds its weekly figures there, and lets a newer week replace the figures that are not
 * summed. Weeks may therefore come in any order. table() works on copies, so more weeks can be
 * added after it.
 */
#include "stats/periods.h"

#include <algorithm>
#include <numeric>

#include "common/civil.h"

namespace clanrank {

namespace {

// Year and month of a day number.
PeriodKey civilmonth(std::int64_t z) {
  const Civil c = civilfromdays(z);
  return {static_cast<std::int32_t>(c.year), c.month};
}

// 1970-01-01, day 0, was a Thursday.
std::int64_t thursdayof(std::int32_t day) {
  // The remainder counts days since Monday: day 4, a Monday, gives 0 and so Thursday 7. A negative
  // day can leave a negative remainder: day -4, a Sunday, gives -1, made 6, and so Thursday -7.
  std::int64_t sincemonday = (std::int64_t{day} + 3) % 7;
  if (sincemonday < 0) sincemonday += 7;
  return std::int64_t{day} - sincemonday + 3;
}

constexpr std::uint64_t GroupTable::*kWeekTotals[] = {
    &GroupTable::wtotalulbytes, &GroupTable::wtotaldlbytes, &GroupTable::wtotalulfiles,
    &GroupTable::wtotaldlfiles};
constexpr std::uint64_t GroupTable::*kAlltimeTotals[] = {
    &GroupTable::totalulbytes, &GroupTable::totaldlbytes, &GroupTable::totalulfiles,
    &GroupTable::totaldlfiles};

// What a group takes from the latest week that lists it.
void takelatest(grouprec* sum, const grouprec& listed) {
  std::copy(std::begin(listed.name), std::end(listed.name), std::begin(sum->name));
  sum->nmembers = listed.nmembers;
  sum->ulbytes = listed.ulbytes;
  sum->ulfiles = listed.ulfiles;
}

}  // namespace

PeriodKey monthof(std::int32_t day) {
  return civilmonth(thursdayof(day));
}

PeriodKey yearof(std::int32_t day) {
  return {monthof(day).year, 0};
}

std::string periodname(const PeriodKey& key) {
  const std::int64_t year = key.year;
  std::string digits = std::to_string(year < 0 ? -year : year);
  std::string out = year < 0 ? "-" : "";
  if (digits.size() < 4) out.append(4 - digits.size(), '0');
  out += digits;
  if (key.month != 0) {
    out += key.month < 10 ? "-0" : "-";
    out += std::to_string(key.month);
  }
  return out;
}

void PeriodSum::add(const KeptWeek& week) {
  // The count makes the first week the newest whatever its day; newest_ starts at 0 and would
  // otherwise beat a week from before 1970.
  if (weeks_++ == 0 || week.first > newest_) {
    newest_ = week.first;
    for (auto total : kAlltimeTotals) totals_.*total = week.table.*total;
  }
  for (auto total : kWeekTotals) totals_.*total += week.table.*total;
  std::vector<std::size_t> positions(week.table.gt.size());
  for (std::size_t p = 0; p < week.table.gt.size(); ++p) {
    const grouprec& g = week.table.gt[p];
    const Listing here{week.first, static_cast<std::uint32_t>(p)};
    const std::size_t at = groupof(g, p);
    // groupof() has just appended the group, so groups_ is one longer until this push restores the
    // pairing. Its name and all-time figures came with the copy.
    if (at == latest_.size()) {
      latest_.push_back(here);
    } else if (week.first > latest_[at].week) {
      takelatest(&groups_[at], g);
      latest_[at] = here;
    }
    groups_[at].wulbytes += g.wulbytes;
    groups_[at].wulfiles = static_cast<std::uint16_t>(groups_[at].wulfiles + g.wulfiles);
    positions[p] = at;
  }
  // Replaced only after the loop, because groupof() still reads the previous week's positions
  // during it.
  lastweek_ = std::move(positions);
}

// The sum's group that `g`, at position p of its week, adds to: made, with
// no figures yet, when it is new (at latest_.size() then).
std::size_t PeriodSum::groupof(const grouprec& g, std::size_t p) {
  // The position is only a guess; the name check decides, and a miss goes to the index.
  if (p < lastweek_.size() && samegroup(nameof(groups_[lastweek_[p]]), nameof(g)))
    return lastweek_[p];
  std::size_t slot = 0;
  const std::size_t at = index_.find(nameof(g), groups_, &slot);
  if (at == groups_.size()) {
    groups_.push_back(g);
    // add() adds the weekly figures for new and known groups alike, so keeping the copied ones
    // would count this week twice.
    groups_.back().wulbytes = 0;
    groups_.back().wulfiles = 0;
    index_.insert(slot, groups_);
  }
  return at;
}

GroupTable PeriodSum::table() const {
  std::vector<std::size_t> order(groups_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    if (latest_[a].week != latest_[b].week) return latest_[a].week > latest_[b].week;
    return latest_[a].position < latest_[b].position;
  });
  GroupTable t = totals_;
  t.gt.reserve(order.size());
  for (std::size_t g : order) {
    t.gt.push_back(groups_[g]);
    t.gt.back().num = static_cast<std::uint16_t>(t.gt.size() - 1);
    // Summed here rather than in add(), where a newer week may still replace a group's member
    // count.
    t.members += groups_[g].nmembers;
  }
  return t;
}

}  // namespace clanrank
