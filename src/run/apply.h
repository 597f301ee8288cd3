// Applying a plan: a short loop over its effects in order, each through the
// disk (files and directories) or the runner (the command, the log line).
// It decides nothing the plan does not say: an effect happens when the
// effects it needs came out as it needs them, and a failure costs what the
// effect's Failure says. The run and --check (a disk and a runner that
// write and run nothing) go through this same loop.
#pragma once

#include "disk/disk.h"
#include "run/findings.h"
#include "run/plan.h"
#include "run/runner.h"

namespace clanrank {

// False when the run must stop; the reason has gone to `findings`.
bool applyplan(Plan& plan, Disk& disk, Runner& runner, Findings& findings);

}  // namespace clanrank
