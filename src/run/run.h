// One run of the program, from the command line to the exit status:
//   1 templates from the configuration file   5 rankings and report files
//   2 user base                               6 end-of-week command
//   3 week base and the week's amounts        7 new week base, if the week ended
//   4 group table and run totals              8 status 0
// Before step 1 a root run becomes the installation's owner (identity.h)
// and every run takes the installation's lock (lock.h). A failure stops the
// run at once with one line on standard error (or the help on standard
// output) and status 1; nothing written before is undone. Only this module
// decides what stops the run and what is a warning.
#pragma once

#include <chrono>
#include <span>

#include "run/runstate.h"
#include "stats/scan.h"
#include "stats/weekbase.h"

namespace clanrank {

// What a run takes from outside its command line.
struct RunEnv {
  const char* root = nullptr;  // BRINDLEX; null when unset
  DayClock clock = systemday;
  std::chrono::milliseconds lockwait = std::chrono::minutes(10);
  unsigned threads = 1;  // membership scan workers; 1: the serial scan
};

// `args` excludes the program name.
int runclanrank(std::span<const char* const> args, const RunEnv& env, RunState* rs);

}  // namespace clanrank
