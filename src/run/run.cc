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
  if (!message.empty()) warnline(message);
  return 1;
}

bool groupphase(const Paths& paths, RunState& rs, std::string& message) {
  int usersdir = ::open(paths.usersdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  buildgrouptable(usersdir, rs.ub, rs.wb, rs);
  if (usersdir >= 0) (void)::close(usersdir);
  int err = 0;
  if (!writegrouptable(paths.grouptable, rs.gt, err)) {
    message = syserror("Can't generate clanrank!", err);
    return false;
  }
  return true;
}

}  // namespace

int runclanrank(std::span<const char* const> args, const char* root, DayClock clock, RunState& rs) {
  if (!parseargs(args, rs)) {
    showhelp(stdout);
    return 1;
  }
  if (root == nullptr) return stop(syserror("Couldn't find configfile!", ENOENT));
  const Paths paths = installationpaths(root);
  std::string message;

  if (!readtemplates(paths.config, rs, message)) return stop(message);

  int err = 0;
  if (!loaduserbase(paths.userbase, rs, err)) return stop(syserror("Can't open userbase!", err));

  if (!weekphase(paths.weekbase, rs.ub, clock, rs, message)) return stop(message);

  if (!groupphase(paths, rs, message)) return stop(message);

  const std::size_t rows = rs.lines > 0 ? static_cast<std::size_t>(rs.lines) : 0;
  rs.toppers = maketoplist(rs.gt, rows);
  rs.wtoppers = makeweektoplist(rs.gt, rows);
  const Templates& templates = rs;
  const GroupTable& table = rs;
  bool weeklywritten = false;
  if (!writereports(templates, table, Rankings{rs.toppers, rs.wtoppers}, rs.lines, *rs.output,
                    rs.weekrep, weeklywritten, message))
    return stop(message);

  const bool weekended = rs.currdate > rs.wbend;
  if (weeklywritten && weekended)
    runcommand(mkmsg(rs.Msgline, *rs.weekrep + ".txt", *rs.weekrep + ".gfx"));

  if (weekended) makeweekbase(paths.weekbase, rs.ub, clock());
  return 0;
}

}  // namespace clanrank
