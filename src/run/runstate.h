// Everything one run knows, owned by main and handed phase by phase. Each
// base is the part one phase fills: the options (command line), the
// templates (configuration), the user base, the week base, the group table
// with its run totals, and the rankings.
#pragma once

#include <cstdint>
#include <vector>

#include "report/templates.h"
#include "run/cmdline.h"
#include "run/userbase.h"
#include "stats/grouptable.h"
#include "stats/weekbase.h"

namespace clanrank {

struct RunState : Options, Templates, UserBase, WeekBase, GroupTable {
  std::vector<std::uint32_t> toppers;
  std::vector<std::uint32_t> wtoppers;
};

}  // namespace clanrank
