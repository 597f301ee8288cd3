/*
 * Plans a run that reports on a kept week instead of counting users. The templates come first,
 * then the list of kept weeks, then the chosen week's file, whose table and dates go into the run
 * state. The reports are composed from that state, and a last weighing decides whether the plan
 * stands.
 */
#include <cerrno>

#include "disk/fileio.h"
#include "run/keptweeks.h"
#include "run/messages.h"
#include "run/plan.h"
#include "run/planner.h"
#include "stats/toplist.h"

namespace clanrank {

namespace {

// The file of the kept week `which` names, and whether it is listed.
std::string weekpath(const Paths& paths, const WeekArg& which,
                     const std::vector<std::string>& entries) {
  if (!which.last) return keptweekpath(paths.weeksdir, which.day);
  const std::vector<std::string> names = keptweeknames(entries);
  return names.empty() ? paths.weeksdir : paths.weeksdir + "/" + names.front();
}

}  // namespace

// The week option and the weekly report path must both be set, as they are dereferenced unchecked.
bool makeweekplan(const Paths& paths, const PlanSetup& setup, RunState* rs, Findings& f,
                  Plan* plan) {
  *plan = Plan{};
  Planner p(paths, setup, rs, f, plan);
  p.read("configuration", Role::configuration, paths.config, Use::file);
  if (!p.weigh() || !p.templatesstep()) return false;
  std::vector<std::string> whole;
  const WeekArg which = *rs->options.week;
  const std::string only = keptweekname(which.day);
  // --week last needs no week read but the newest, which it reads below.
  const Planner::Wanted named = [&](const std::string& week) {
    return !which.last && week == only;
  };
  if (!p.keptweeksstep(&whole, named)) return false;
  const std::string path = weekpath(paths, which, p.weeksentries);
  KeptWeek week;
  // The directory's own path stands for an empty list, so it is reported as a missing file without
  // being read.
  const int e = path == paths.weeksdir ? ENOENT : readkeptweek(path, &week);
  if (e != 0) {
    f.fail("kept week", syserror(msg::nokeptweek(path), e));
    return false;
  }
  f.note("kept week", msg::keptweekfound(path, week));
  // Moved only after the note above has used the week whole; the report and the JSON view below
  // read the table from the run state.
  rs->table = std::move(week.table);
  rs->week.wbstart = week.first;
  rs->week.wbend = week.last;
  const ReportText text = composereport(rs->templates, rs->table,
                                        makeweektoplist(rs->table.gt, rs->options.rows()), true);
  addreportpair(plan, Role::weeklyreport, *paths.weekrep, text);
  if (paths.json && !p.json(WeekView{week.first, week.last, &rs->table})) return false;
  return p.weigh();
}

}  // namespace clanrank
