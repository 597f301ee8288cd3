// The finished weeks a run keeps in data/weeks/, one file per week named
// after its Monday (stats/weekhistory.h), and finding them again.
//
// A week is kept at its end, before the end-of-week command runs, so the
// command can use it; a file that is already there and whole is never
// written again (a run that could not start the new week tries again at
// the next run, and the first whole copy stays). Files are written by the
// same rule as every other (disk/disk.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "run/cmdline.h"
#include "run/findings.h"
#include "run/runstate.h"
#include "stats/weekhistory.h"

namespace clanrank {

// The kept week's file for the week that starts on `first`.
std::string keptweekpath(const std::string& weeksdir, std::int32_t first);

// Keeps the week the run ends. Warns and goes on when it cannot.
void keepweek(const std::string& weeksdir, const RunState& rs, Disk& disk, Findings& f);

// Every whole kept week in `weeksdir`, newest first; damaged files are
// passed over.
std::vector<KeptWeek> readkeptweeks(const std::string& weeksdir);

// The kept week `which` names: the one that holds its day, or the newest.
// 0, or ENOENT when there is none (with the path looked for in *path), or
// why it could not be read.
int findkeptweek(const std::string& weeksdir, const WeekArg& which, KeptWeek* week,
                 std::string* path);

}  // namespace clanrank
