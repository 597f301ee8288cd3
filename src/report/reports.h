// The text of the reports: the all-time ranking for "<output>.gfx" (with
// colour sequences) and "<output>.txt" (stripped), and the weekly ranking
// for the same pair of the weekly base path. Each report is the Header, one
// row per ranked group (at most `lines`), and the Footer with the run
// totals. Writing them is the run's (run/apply.h).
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

// A figure the templates' precision cuts in a report: row `row` (from 1)
// or the footer, its field, and the figure as it would show uncut.
struct CutFigure {
  bool weekly = false;
  bool footer = false;
  std::size_t row = 0;
  std::string name;  // the row's group name, as the row shows it
  std::string field;
  std::string figure;
};
std::vector<CutFigure> cutfigures(const Templates& t, const GroupTable& table,
                                  std::span<const std::uint32_t> ranking, bool weekly);

// True when a group name holds control bytes, which a row shows as "?".
bool hascontrolbytes(std::string_view name);

}  // namespace clanrank
