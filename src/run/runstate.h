// Everything one run knows, owned by main: one part per phase, each filled
// by that phase and read by the later ones.
#pragma once

#include "report/templates.h"
#include "run/cmdline.h"
#include "run/userbase.h"
#include "stats/grouptable.h"
#include "stats/weekbase.h"

namespace clanrank {

struct RunState {
  Options options;      // the command line
  Templates templates;  // the configuration file
  UserBase userbase;    // data/userbase.dat
  WeekBase week;        // data/clanrank.week and each user's amounts for the week
  GroupTable table;     // the groups and the run totals
};

}  // namespace clanrank
