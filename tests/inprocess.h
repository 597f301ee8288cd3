// A whole run in-process, as main() runs it, on a pinned day, with standard
// output and error captured: for tests that read what a run leaves behind
// without paying for a process per run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "faults.h"
#include "testutil.h"

namespace testutil {

// Runs with BRINDLEX=root on day `today`; the day also serves the rollover.
// The run waits at most `lockwait` for another run to end.
// With `faults`, the run's disk fails (or the process ends) as planned and
// counts its calls in *counts; with `runner`, the run's command and log line
// go to it.
Result runinprocess(const std::vector<std::string>& args, const std::string& root,
                    std::int32_t today,
                    std::chrono::milliseconds lockwait = std::chrono::minutes(1),
                    const clanrank::FaultPlan* faults = nullptr,
                    clanrank::FaultCounts* counts = nullptr, clanrank::Runner* runner = nullptr);

}  // namespace testutil
