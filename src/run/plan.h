// Steps 1 to 5 of a run, which only read: they fill the run state and make
// the plan of what the run then writes (apply.h). --check makes the same
// plan and hands it to a disk that writes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "guard/identity.h"
#include "report/reports.h"
#include "run/findings.h"
#include "run/paths.h"
#include "run/runstate.h"

namespace clanrank {

struct Plan {
  bool firstbase = false;  // no week base yet: one dated today is written first
  std::int32_t today = 0;
  ReportText alltime;        // the all-time reports' text
  ReportText weekly;         // the weekly ones', with -w
  std::string weeklyheader;  // the weekly .txt when its .gfx cannot be written
  bool weekended = false;    // today is past the week base's last day
  std::string command;       // the end-of-week command, expanded
};

struct PlanSetup {
  std::int32_t today = 0;
  unsigned threads = 1;
  bool staysroot = false;  // the membership scan then follows no link
};

// The configuration file's outcome as the run reports it: true when read.
bool templatesread(const std::string& path, Status read, Findings& findings);

// False when the run must stop; the reason has gone to `findings`.
bool makeplan(const Paths& paths, const PlanSetup& setup, RunState* rs, Findings& findings,
              Plan* plan);

}  // namespace clanrank
