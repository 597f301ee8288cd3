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
#include <vector>

#include "report/templates.h"
#include "stats/grouptable.h"

namespace clanrank {

// The rows of each report: group positions in the table, best first, as
// many as the report shows.
struct Rankings {
  std::span<const std::uint32_t> toppers;
  std::span<const std::uint32_t> wtoppers;
};

// The text of one report as ".gfx" and ".txt"; `weekly` picks the weekly
// figures.
struct ReportText {
  std::string gfx;
  std::string txt;
};
ReportText composereport(const Templates& t, const GroupTable& table,
                         std::span<const std::uint32_t> ranking, bool weekly);

// What became of the report files when the run may go on.
struct ReportOutcome {
  bool weeklywritten = false;         // the weekly ".gfx": the end-of-week command may run
  std::vector<std::string> warnings;  // weekly files that could not be created
};

// True, with the line to print in *err, when `weekrep` names a file of
// `output`'s pair: the weekly report would overwrite the all-time one.
bool reportsoverlap(const std::string& output, const std::string& weekrep, std::string* err);

// Writes the all-time reports "<output>.gfx"/".txt" and, when `weekrep` is
// set, the weekly pair. False when the run must stop, with the line to print
// in *err.
bool writereports(const std::string& output, const std::optional<std::string>& weekrep,
                  const Templates& t, const GroupTable& table, const Rankings& ranks,
                  ReportOutcome* outcome, std::string* err);

}  // namespace clanrank
