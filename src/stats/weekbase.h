// The week base: a snapshot of every user's counters taken on the first day
// of the week ("data/clanrank.week"), against which the week's amounts are
// measured. Weeks run Monday to Sunday in whole UTC days since 1970-01-01.
//
// Life of the file: missing -> written at once, so the first run's weekly
// amounts are 0; current (today <= wbend) -> only read; ended (today > wbend)
// -> the run still reports against it, then writes a new one (rollover).
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "common/content.h"
#include "common/records.h"
#include "disk/fileio.h"

namespace clanrank {

// Today's day number; tests hand in a clock of their own.
using DayClock = std::int32_t (*)();

std::int32_t daynumber(std::time_t seconds);
std::int32_t systemday();

// Last day (the Sunday) of the Monday-to-Sunday week that holds `day`. Wide,
// so that a start day read from a damaged file cannot overflow.
std::int64_t enddate(std::int32_t day);

struct WeekBase {
  std::vector<weekrec> wb;      // one per user: the base, then the week's amounts
  std::size_t wbusers = 0;      // records taken from the file, never above users
  std::size_t filerecords = 0;  // records the file holds, all of them
  std::size_t samestamps = 0;   // of those taken, the ones whose account still holds the slot
  std::int32_t wbstart = 0;     // day the base was written
  std::int64_t wbend = 0;       // enddate(wbstart)
  std::int32_t currdate = 0;
};

// Reads the start day and up to `users` records from an open week base and
// closes it. A file of fewer than 4 bytes reads as start day 0 with no
// records. Records the file's size promised but that did not arrive are not
// taken. 0, or the errno of a read error.
int readwb(int fd, std::size_t users, WeekBase* week);

// The content of a new week base dated `day`, from the counters in `ub`
// (which must outlive it), produced record by record when it is written.
Content weekbasecontent(std::span<const userrec> ub, std::int32_t day);
// The same dated from `clock`, read when the content is first produced, so
// that a run crossing midnight starts the week of the day it writes the
// base; produced again it gives the same bytes.
Content weekbasecontent(std::span<const userrec> ub, DayClock clock);

// Turns the base records into each user's amounts for the week, in place.
// Bytes that went down count 0; file counts wrap modulo 65536. A user beyond
// the base's records, or whose slot another account now holds (the stamp
// differs), gets the whole counters. Returns how many of the base's records
// still belong to the account in their slot.
std::size_t weeklyamounts(std::span<const userrec> ub, std::span<weekrec> wb, std::size_t wbusers);

// Reads the base and works out the week's amounts on day `today`, writing
// nothing. 0 or errno (filemissing tells whether it exists at all).
int loadweekbase(const std::string& path, std::span<const userrec> ub, std::int32_t today,
                 WeekBase* week);

// The week phase of a run on day `today`, reading only. A base that does
// not exist is `missing`: the run writes one dated today first, so the
// week's amounts are 0 (the base is the user base as it is now). A base
// that exists but cannot be read is an error, which stops the run.
Status weekphase(const std::string& path, std::span<const userrec> ub, std::int32_t today,
                 WeekBase* week);

}  // namespace clanrank
