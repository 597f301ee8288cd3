// Applying a plan: every write of a run, in the run's order, through one
// disk interface (disk/disk.h), so that the run and --check (a disk that
// writes nothing) take every decision in the same code:
//   1. the first week base, when there was none (a failure stops the run);
//   2. the group table;
//   3. the all-time reports, then the weekly ones (a weekly .gfx that
//      cannot be created costs the weekly report and its command, not the
//      run: the weekly .txt then gets the stripped header alone);
//   4. at a week's end: the new week base is made ready (replacement
//      written and synced, or journal committed to disk), then the
//      end-of-week command runs (only when the weekly .gfx was written),
//      then the new base is put in place. A base that cannot be made ready
//      costs no repeated posts: nothing runs, the week stays ended, and the
//      first run that can start the new week posts it, once. The finished
//      week is kept in data/weeks/ before the command runs;
//   5. with --json, the rankings as JSON, kept weeks included.
#pragma once

#include "disk/disk.h"
#include "run/findings.h"
#include "run/paths.h"
#include "run/plan.h"
#include "run/runstate.h"
#include "stats/weekbase.h"

namespace clanrank {

// False when the run must stop; the reason has gone to `findings`. `clock`
// dates the new week base afresh, so a run that crosses midnight starts the
// week of the day it ends on.
bool applyplan(const Plan& plan, const Paths& paths, const RunState& rs, DayClock clock, Disk& disk,
               Findings& findings);

// Report files get what a stream would give them: 0666 under the umask.
inline constexpr mode_t kReportMode = 0666;

// Writes `content` to `path` through `disk` and says how; or fails with
// `failure` in perror form. True when written.
bool writefile(Disk& disk, Findings& findings, std::string_view subject, const std::string& path,
               mode_t mode, Content content, const std::string& failure);

// The rankings as JSON (report/json.h): the week from `first` to `last`
// with the figures of rs.table, and every kept week. False when it cannot
// be written; the reason has gone to `findings`.
bool writejson(const std::string& path, const std::string& weeksdir, const RunState& rs,
               std::int32_t first, std::int32_t last, Disk& disk, Findings& findings);

}  // namespace clanrank
