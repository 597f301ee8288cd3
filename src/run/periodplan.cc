#include <cerrno>

#include "disk/fileio.h"
#include "run/keptweeks.h"
#include "run/messages.h"
#include "run/plan.h"
#include "run/planner.h"
#include "stats/periods.h"
#include "stats/toplist.h"

namespace clanrank {

namespace {

// Whether the kept week named `name` belongs to the period: by its Thursday.
bool inperiod(const std::string& name, const PeriodArg& period) {
  std::int32_t monday = 0;
  if (!parsekeptweekname(name, &monday)) return false;
  const PeriodKey key = period.month != 0 ? monthof(monday) : yearof(monday);
  return key == PeriodKey{period.year, period.month};
}

}  // namespace

bool makeperiodplan(const Paths& paths, const PlanSetup& setup, RunState* rs, Findings& f,
                    Plan* plan) {
  *plan = Plan{};
  Planner p(paths, setup, rs, f, plan);
  p.read("configuration", Role::configuration, paths.config, Use::file);
  if (!p.weigh() || !p.templatesstep()) return false;
  const PeriodArg period = *rs->options.period;
  std::vector<std::string> whole;
  // Asked for by hand, a period says which of its weeks it leaves out.
  if (!p.keptweeksstep(
          &whole, [&](const std::string& name) { return inperiod(name, period); }, true))
    return false;
  const std::string name = periodname(PeriodKey{period.year, period.month});
  if (whole.empty()) {
    f.fail("kept weeks", syserror(msg::noperiod(name, paths.weeksdir), ENOENT));
    return false;
  }
  // The weeks come newest first, one at a time: a year of them is never
  // held together.
  PeriodSum sum;
  std::int32_t first = 0, last = 0;
  for (const std::string& week : whole) {
    KeptWeek kept;
    if (int e = readkeptweek(paths.weeksdir + "/" + week, &kept); e != 0) {
      f.fail("kept weeks", syserror(msg::nokeptweek(paths.weeksdir + "/" + week), e));
      return false;
    }
    if (sum.weeks() == 0) last = kept.last;
    first = kept.first;
    sum.add(kept);
  }
  f.note("kept weeks", msg::periodfound(name, paths.weeksdir, sum.weeks(), first, last));
  rs->table = sum.table();
  rs->week.wbstart = first;
  rs->week.wbend = last;
  const ReportText text = composereport(rs->templates, rs->table,
                                        makeweektoplist(rs->table.gt, rs->options.rows()), true);
  addreportpair(plan, Role::weeklyreport, *paths.weekrep, text);
  return p.weigh();
}

}  // namespace clanrank
