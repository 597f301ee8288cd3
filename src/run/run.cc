#include "run/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/fileio.h"
#include "report/config.h"
#include "report/reports.h"
#include "report/weekcmd.h"
#include "run/paths.h"
#include "stats/toplist.h"

namespace clanrank {

namespace {

int stop(const std::string& message) {
  warnline(message);
  return 1;
}

// Groups the users; nobody is in a group when users/ cannot be opened.
void groupusers(const std::string& usersdir, const RunState& rs, GroupTable* table) {
  int dir = ::open(usersdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  buildgrouptable(dir, rs.userbase.ub, rs.week.wb, table);
  if (dir >= 0) (void)::close(dir);
}

}  // namespace

int runclanrank(std::span<const char* const> args, const char* root, DayClock clock, RunState* rs) {
  if (!parseargs(args, &rs->options)) {
    showhelp(stdout);
    return 1;
  }
  if (root == nullptr) return stop(syserror("Couldn't find configfile!", ENOENT));
  const Options& options = rs->options;
  const Paths paths = installationpaths(root);
  std::string err;

  // 1-4: templates, user base, week base, group table.
  if (!readtemplates(paths.config, &rs->templates, &err)) return stop(err);
  if (!loaduserbase(paths.userbase, &rs->userbase, &err)) return stop(err);
  if (!weekphase(paths.weekbase, rs->userbase.ub, clock(), &rs->week, &err)) return stop(err);
  groupusers(paths.usersdir, *rs, &rs->table);
  if (!writegrouptable(paths.grouptable, rs->table.gt, &err)) return stop(err);

  // 5: rankings and reports.
  const std::size_t rows = options.lines > 0 ? static_cast<std::size_t>(options.lines) : 0;
  const std::vector<std::uint32_t> toppers = maketoplist(rs->table.gt, rows);
  const std::vector<std::uint32_t> wtoppers = makeweektoplist(rs->table.gt, rows);
  ReportOutcome reports;
  if (!writereports(*options.output, options.weekrep, rs->templates, rs->table,
                    Rankings{toppers, wtoppers}, &reports, &err))
    return stop(err);
  for (const std::string& warning : reports.warnings) warnline(warning);

  // 6-7: the week's end. The new base is dated by a fresh reading of the
  // clock: a run that crosses midnight starts the week of the day it ends on.
  const bool weekended = rs->week.currdate > rs->week.wbend;
  if (weekended && reports.weeklywritten)
    runcommand(mkmsg(rs->templates.Msgline, *options.weekrep + ".txt", *options.weekrep + ".gfx"));
  if (weekended && !makeweekbase(paths.weekbase, rs->userbase.ub, clock(), &err)) warnline(err);
  return 0;
}

}  // namespace clanrank
