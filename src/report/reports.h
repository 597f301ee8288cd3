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

// The figures the templates' precision cuts in a report, one line each
// ("weekly row 2 (Nova): its bytes 1.004.457.710.243 is cut by LINE's
// precision"), for --check.
std::vector<std::string> cutfigures(const Templates& t, const GroupTable& table,
                                    std::span<const std::uint32_t> ranking, bool weekly);

// True when `weekrep` names no file of `output`'s pair; otherwise false,
// with the all-time file the weekly report would overwrite in *clash.
bool reportsapart(const std::string& output, const std::string& weekrep, std::string* clash);

}  // namespace clanrank
