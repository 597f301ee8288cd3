// The rankings as one JSON document, for programs beside the board (a web
// page, a bot): this week's all-time and weekly rankings, and those of the
// kept finished weeks. The rows are the reports' rows (stats/toplist.h,
// at most `rows` per ranking); doc/clanrank.schema.json describes the
// document.
//
// Byte counts are exact JSON integers up to 2^64-1 and also decimal strings
// ("*_text"), for readers whose numbers are doubles. Group names are the
// CP437 bytes as Unicode (report/cp437.h); every control character in them,
// DEL included, is written as a JSON escape, so that no name can reach a
// reader's terminal as a control sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "stats/grouptable.h"

namespace clanrank {

// One week's figures as a report shows them; a null table shows as a table
// without groups.
struct WeekView {
  std::int32_t first = 0, last = 0;  // days since 1970-01-01 UTC
  const GroupTable* table = nullptr;
};

struct JsonDocument {
  std::time_t generated = 0;   // seconds since 1970, UTC
  WeekView current;            // this week (or the week --week renders)
  std::vector<WeekView> kept;  // kept finished weeks, newest first
  std::size_t rows = 15;       // rows per ranking, as in the reports
};

/// The whole document, on one line ending in "\n".
std::string rankingsjson(const JsonDocument& doc);

}  // namespace clanrank
