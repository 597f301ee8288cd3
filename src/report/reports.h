// The report files: the all-time ranking as "<output>.gfx" (with colour
// sequences) and "<output>.txt" (stripped), and, when a weekly base path is
// given, the weekly ranking as the same pair. Each report is the Header, one
// row per ranked group (at most `lines`), and the Footer with the run
// totals; every file is replaced atomically.
//
// Failures: an all-time file that cannot be written, or a write to any
// report that fails, stops the run. A weekly ".gfx" that cannot be created
// leaves a weekly report without rows and footer (the ".txt" gets the
// stripped header alone) and is only warned about, and so is a weekly ".txt"
// that cannot be created.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "report/templates.h"
#include "stats/grouptable.h"

namespace clanrank {

struct Rankings {
  std::span<const std::uint32_t> toppers;
  std::span<const std::uint32_t> wtoppers;
};

// The text of one report as ".gfx" and ".txt"; `weekly` picks the weekly
// figures and ranking.
struct ReportText {
  std::string gfx;
  std::string txt;
};
ReportText composereport(const Templates& t, const GroupTable& table,
                         std::span<const std::uint32_t> ranking, std::int32_t lines, bool weekly);

// Writes the report files. `weeklywritten` tells whether the weekly ".gfx"
// was written, which the end-of-week command needs. False when the run must
// stop with status 1, with the line to print in `message`.
bool writereports(const Templates& t, const GroupTable& table, const Rankings& ranks,
                  std::int32_t lines, const std::string& output,
                  const std::optional<std::string>& weekrep, bool& weeklywritten,
                  std::string& message);

}  // namespace clanrank
