// Making a run's plan. The steps that read (1 templates, 2 user base, 3 week
// base and the week's amounts, 4 group table and run totals, 5 rankings and
// reports, the kept weeks a week's end or --json needs, the end-of-week
// command's programs) fill the run state and list every effect the run
// will have (common/effects.h), in order:
//   - the reads, each listed, and weighed, before it is made;
//   - the writes: the first week base when there is none (its failure
//     stops the run); the group table; the all-time reports, then the
//     weekly ones (a weekly .gfx that cannot be created costs the weekly
//     report and its command, not the run: the weekly .txt then gets the
//     stripped header alone);
//   - at a week's end: the finished week kept in data/weeks/, the new week
//     base made ready (replacement written and synced, or journal
//     committed), the end-of-week command (only when the weekly .gfx was
//     written and the new base is ready), the new base put in place, the
//     log line. A base that cannot be made ready costs no repeated posts:
//     nothing runs, the week stays ended, and the first run that can start
//     the new week posts it, once;
//   - with --json, the rankings as JSON, kept weeks included.
// Nothing here writes; apply (apply.h) carries the plan out, and --check
// hands it to a disk and a runner that write and run nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/effects.h"
#include "run/findings.h"
#include "run/paths.h"
#include "run/runstate.h"
#include "stats/weekbase.h"

namespace clanrank {

struct Plan {
  std::vector<Effect> effects;
  std::size_t weighed = 0;  // effects the guard has weighed so far
};

struct PlanSetup {
  std::int32_t today = 0;
  DayClock clock = systemday;  // dates the new week base as it is written
  unsigned threads = 1;
  ScanPath scanpath = ScanPath::automatic;
  bool staysroot = false;  // the membership scan then follows no link
  // Weighs plan->effects from plan->weighed on, and marks them weighed;
  // false stops the plan (the reason has gone to the findings). Called
  // before each batch of reads is made, and last with everything else.
  std::function<bool(Plan*)> weigh;
  const char* pathvar = nullptr;  // PATH, for the end-of-week command's programs
  std::string cwd = "/";          // where the command runs
};

// The configuration file's outcome as the run reports it: true when read.
bool templatesread(const std::string& path, Status read, Findings& findings);

// The plan of a run; false when the run must stop, the reason gone to
// `findings`.
bool makeplan(const Paths& paths, const PlanSetup& setup, RunState* rs, Findings& findings,
              Plan* plan);

// The effects that write the reports of `table` with `t`, `rows` rows each,
// added to `plan`: the all-time pair, then with -w the weekly one (its .txt
// in two versions, the full one when its .gfx was written, the stripped
// header alone when the rule refused the .gfx). Returns the effect that
// writes the weekly .gfx, if any.
std::optional<std::size_t> planreports(const Paths& paths, const Templates& t,
                                       const GroupTable& table, std::size_t rows, Plan* plan);

// The plan of --week: one kept week's weekly report, with today's
// templates, to -w's pair, and the JSON when asked; nothing else.
bool makeweekplan(const Paths& paths, const PlanSetup& setup, RunState* rs, Findings& findings,
                  Plan* plan);

// The plan of --month and --year: the kept weeks of that month or year (a
// week belongs to the month and the year of its Thursday), summed into one
// ranking (stats/periods.h) and written as a weekly report with today's
// templates to -w's pair; nothing else. No such week is a failure.
bool makeperiodplan(const Paths& paths, const PlanSetup& setup, RunState* rs, Findings& findings,
                    Plan* plan);

}  // namespace clanrank
