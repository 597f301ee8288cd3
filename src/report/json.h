// The rankings as one JSON document, for programs beside the board (a web
// page, a bot): this week's all-time and weekly rankings, those of the kept
// finished weeks, and the weekly rankings of their years and of each year's
// months (the weeks of each summed, stats/periods.h). The rows are the
// reports' rows (stats/toplist.h, at most `rows` per ranking);
// doc/clanrank.schema.json describes the document.
//
// Byte counts are exact JSON integers up to 2^64-1 and also decimal strings
// ("*_text"), for readers whose numbers are doubles. Group names are the
// CP437 bytes as Unicode (report/cp437.h); every control character in them,
// DEL included, is written as a JSON escape, so that no name can reach a
// reader's terminal as a control sequence.
//
// Each weekly row also tells the group's rank in the weekly ranking of the
// previous kept week (the newest kept week that starts before the row's
// week), or null when the group is not among that ranking's rows (names
// matching as group names match); so the oldest kept week's are all null.
//
// The document is written as it is made, a kept week at a time: it takes
// two weeks' tables, a month's and a year's groups and a buffer, however
// many weeks are kept, which are read one at a time and never held
// together. The years (report/jsonyears.h) are made from the same reading
// and kept aside until the weeks are written, up to `yearsaside` bytes
// (some decades of years at 15 rows); years that come out longer are made
// from a second reading of the weeks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "stats/grouptable.h"
#include "stats/weekhistory.h"

namespace clanrank {

// One week's figures as a report shows them; a null table shows as a table
// without groups.
struct WeekView {
  std::int32_t first = 0, last = 0;  // days since 1970-01-01 UTC
  const GroupTable* table = nullptr;
};

// Kept weeks, newest first, read one at a time while the document is written.
// Each starts after the next one ends (their first days fall).
struct KeptWeekSource {
  std::size_t count = 0;
  // Reads the index-th newest kept week; 0 or an errno.
  std::function<int(std::size_t index, KeptWeek* week)> read;
};

struct JsonDocument {
  std::time_t generated = 0;             // seconds since 1970, UTC
  std::string board;                     // the board's name, CP437 bytes
  WeekView current;                      // this week (or the week --week renders)
  std::size_t rows = 15;                 // rows per ranking, as in the reports
  std::size_t yearsaside = 1024 * 1024;  // see above
};

/// Streams the whole document (one line ending in "\n") to `put`; put
/// returns false to stop. Returns 0, or the errno that stopped it (a kept
/// week that could not be read, or EIO when put stopped it). Writing the
/// same document twice from the same weeks gives the same bytes.
int writerankingsjson(const JsonDocument& doc, const KeptWeekSource& kept,
                      const std::function<bool(std::string_view)>& put);

/// The weeks of a list (newest first) as a source; the list must outlive it.
KeptWeekSource keptweeksof(const std::vector<KeptWeek>& weeks);

/// The whole document as one string.
std::string rankingsjson(const JsonDocument& doc, const std::vector<KeptWeek>& kept = {});

}  // namespace clanrank
