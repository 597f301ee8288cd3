// Kept weeks: each finished week's group table, kept as a file of its own
// under "data/weeks/" named after the Monday of the week ("2026-12-21"), so
// that past rankings can be shown after the week base has moved on. This
// module is the file's codec and its naming; it reads and writes no file.
//
// Layout (doc/formats.md, "Kept weeks"), little-endian: a header of at least
// 112 bytes, then one 56-byte group record per group, laid out as in the
// group table file. A reader of version 1 takes the header size from the
// file and starts the records there, so a later minor extension may append
// header fields; a header size below 112, or any other size than header
// size + 56 x count, is damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "stats/grouptable.h"

namespace clanrank {

namespace keptweeklayout {
inline constexpr char magic[] = "CLANWEEK";  // 8 bytes, no terminator on file
inline constexpr std::size_t magicsize = 8;
inline constexpr std::uint32_t version = 1;
inline constexpr std::size_t versionat = 8;      // u32
inline constexpr std::size_t headersizeat = 12;  // u32
inline constexpr std::size_t first = 16;         // i32
inline constexpr std::size_t last = 20;          // i32
inline constexpr std::size_t closed = 24;        // i32
inline constexpr std::size_t count = 28;         // u32, group records
inline constexpr std::size_t members = 32;       // u64
inline constexpr std::size_t totals = 40;        // 8 x u64, see KeptWeek
inline constexpr std::size_t reserved = 104;     // 8 bytes, written as zero, not read
inline constexpr std::size_t headersize = 112;
static_assert(totals + 8 * 8 == reserved && reserved + 8 == headersize);
}  // namespace keptweeklayout

struct KeptWeek {
  std::int32_t first = 0;   // start day of the finished week (days since 1970-01-01 UTC)
  std::int32_t last = 0;    // its last day: enddate(first)
  std::int32_t closed = 0;  // the day of the run that ended it, after `last`
  // gt, members and the eight totals; the file keeps nothing else of it.
  // The totals are stored in the order they are declared there.
  GroupTable table;
};

/// The whole file's bytes. The table holds at most UINT32_MAX groups.
std::string encodekeptweek(const KeptWeek& week);

/// False, with *errnum set and *week untouched, on bytes that are not such a
/// file or are damaged (EINVAL) or that a later version wrote (ENOTSUP).
/// Damage includes a last day other than enddate(first), a closing day not
/// after it, and a record whose name is unterminated, longer than
/// maxgroupname or followed by other bytes than zeros, or whose num is not
/// its position modulo 65536. Never reads outside `bytes`.
bool decodekeptweek(std::string_view bytes, KeptWeek* week, int* errnum);

/// "YYYY-MM-DD" of the Monday of the Monday-to-Sunday week holding `day`.
std::string keptweekname(std::int32_t day);

/// True, with the Monday's day number, for exactly the names keptweekname
/// makes; false for any other name (another day of the week included).
bool parsekeptweekname(std::string_view name, std::int32_t* monday);

/// "YYYY-MM-DD" of a day number in the proleptic Gregorian calendar; the year
/// has at least four digits and a '-' before it when below 0 (year 0 is
/// 1 BC), so every int32 day has a name.
std::string isodate(std::int32_t day);

}  // namespace clanrank
