// A ranking as the JSON document writes it (report/json.h): the rows of a
// group table's ranking, each a group's rank, name and figures, then the
// table's totals; the all-time or the weekly figures, and with the weekly
// ones, when asked, each group's rank in the previous week's ranking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/jsontext.h"
#include "stats/grouptable.h"

namespace clanrank {

// What one ranking reads of a group record and of the table's totals.
struct Figures {
  std::uint64_t grouprec::*bytes;
  std::uint16_t grouprec::*files;
  std::uint64_t GroupTable::*ulbytes;
  std::uint64_t GroupTable::*dlbytes;
  std::uint64_t GroupTable::*ulfiles;
  std::uint64_t GroupTable::*dlfiles;
};

inline constexpr Figures kAlltimeFigures{&grouprec::ulbytes,        &grouprec::ulfiles,
                                         &GroupTable::totalulbytes, &GroupTable::totaldlbytes,
                                         &GroupTable::totalulfiles, &GroupTable::totaldlfiles};
inline constexpr Figures kWeeklyFigures{&grouprec::wulbytes,        &grouprec::wulfiles,
                                        &GroupTable::wtotalulbytes, &GroupTable::wtotaldlbytes,
                                        &GroupTable::wtotalulfiles, &GroupTable::wtotaldlfiles};

// The ranks of the rows of a week's weekly ranking, found by group name as
// group names match (groupindex.h samegroup: ASCII letters folded, every
// other byte as it is), for the rows of the week after it.
class PreviousRanks {
 public:
  PreviousRanks() = default;  // no previous week: every rank is null
  PreviousRanks(const GroupTable& table, std::size_t rows);
  /// The rank of the group named `name`, or 0 when it had none.
  std::size_t of(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::size_t>> byname_;  // folded name, rank, by name
};

/// `"key":{"rows":[...],"totals":{...}}` for the groups of `table` at
/// `ranks`, best first; with `previous`, each row tells
/// "previous_rank" right after its "rank".
void putranking(JsonText& out, std::string_view key, const GroupTable& table,
                const std::vector<std::uint32_t>& ranks, const Figures& f,
                const PreviousRanks* previous = nullptr);

}  // namespace clanrank
