// One run of the program, from the command line to the exit status:
//   the installation: BRINDLEX, and every path made absolute
//   who the run is: a root run becomes data/'s owner, or stays root, or stops
//   the lock: one run at a time; the decision confirmed under it
//   journals a killed run left: finished or undone first
//   the plan, reading only (plan.h): 1 templates, 2 user base, 3 week base
//     and the week's amounts, 4 group table and run totals, 5 rankings and
//     reports; every effect weighed before it is acted on; the plan refused
//     when two effects would touch one file
//   applying it (apply.h): the writes, 6 the end-of-week command, 7 the new
//     week base
//   8 status 0
// --check takes the same steps with a disk and a runner that write and run
// nothing, does not wait for the lock, and prints every finding and its
// verdict on standard output. A failure stops the run at once with one line
// on standard error (or the help on standard output) and status 1; nothing
// written before is undone.
#pragma once

#include <chrono>
#include <span>

#include "disk/sys.h"
#include "run/runner.h"
#include "run/runstate.h"
#include "stats/scan.h"
#include "stats/weekbase.h"

namespace clanrank {

// What a run takes from outside its command line.
struct RunEnv {
  const char* root = nullptr;  // BRINDLEX; null when unset
  DayClock clock = systemday;
  std::chrono::milliseconds lockwait = std::chrono::minutes(10);
  unsigned threads = 1;                     // membership scan workers; 1: the serial scan
  ScanPath scanpath = ScanPath::automatic;  // how the scan reads its files
  // Tests only: the disk's system calls, and the runner of a run (not of
  // --check); null: the kernel's, and the real runner.
  Sys* sys = nullptr;
  Runner* runner = nullptr;
  bool leavecwd = false;  // tests only: do not change the working directory
};

// `args` excludes the program name.
int runclanrank(std::span<const char* const> args, const RunEnv& env, RunState* rs);

}  // namespace clanrank
