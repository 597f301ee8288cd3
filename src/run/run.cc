#include "run/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/fileio.h"
#include "common/replacefile.h"
#include "report/config.h"
#include "report/reports.h"
#include "report/weekcmd.h"
#include "run/check.h"
#include "run/identity.h"
#include "run/lock.h"
#include "run/paths.h"
#include "stats/toplist.h"

namespace clanrank {

namespace {

int stop(const std::string& message) {
  warnline(message);
  return 1;
}

// What a run reads or writes besides data/, for a root run to weigh: the
// directories it makes files in, the configuration whose content steers it,
// and the files it reads or rewrites, by the way to them.
std::vector<WeighedPlace> placesof(const Paths& paths, const Options& options) {
  std::vector<WeighedPlace> places = {
      {paths.config, Place::content},     {paths.usersdir, Place::directory},
      {paths.userbase, Place::read},      {paths.weekbase, Place::written},
      {paths.grouptable, Place::written},
  };
  std::vector<std::string> reports = {*options.output};
  if (options.weekrep) reports.push_back(*options.weekrep);
  for (const std::string& base : reports) {
    places.emplace_back(dirof(base), Place::directory);
    for (const char* ending : {".gfx", ".txt"}) places.emplace_back(base + ending, Place::written);
  }
  return places;
}

// Step 2, with step 4's scan of the membership files started as soon as the
// number of users is known. Nobody is in a group when users/ cannot be
// opened. It is opened for searching only, so a directory the run may
// search but not list still yields every membership file it can open.
bool loadusers(const Paths& paths, unsigned threads, std::unique_ptr<MembershipScan>* scan,
               UserBase* users, std::string* err) {
  UserBaseFile file;
  if (!openuserbase(paths.userbase, &file, err)) return false;
  int dir = ::open(paths.usersdir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  *scan = std::make_unique<MembershipScan>(dir, file.promised, runscanoptions(threads));
  return readuserbase(&file, users, err);
}

// Step 5: each report lists the best `lines` groups.
bool rankandreport(const Options& options, const Templates& templates, const GroupTable& table,
                   ReportOutcome* outcome, std::string* err) {
  const std::size_t rows = options.lines > 0 ? static_cast<std::size_t>(options.lines) : 0;
  const std::vector<std::uint32_t> toppers = maketoplist(table.gt, rows);
  const std::vector<std::uint32_t> wtoppers = makeweektoplist(table.gt, rows);
  return writereports(*options.output, options.weekrep, templates, table,
                      Rankings{toppers, wtoppers}, outcome, err);
}

// Steps 6 and 7. The new base is made ready before the command and put in
// place after it: the command still sees the finished week's base, and runs
// only when the new week can start, so a base that cannot be written costs
// no repeated posts (the command runs at the first run that can start the
// new week). The base is dated by a fresh reading of the clock: a run that
// crosses midnight starts the week of the day it ends on.
void endweek(const Paths& paths, DayClock clock, const RunState& rs, bool weeklywritten) {
  std::string err;
  ReplaceFile next;
  if (!prepareweekbase(paths.weekbase, rs.userbase.ub, clock(), &next, &err)) {
    warnline(err);
    return;
  }
  if (weeklywritten) {
    const std::string& weekrep = *rs.options.weekrep;
    runcommand(mkmsg(rs.templates.Msgline, weekrep + ".txt", weekrep + ".gfx"));
  }
  if (!commitweekbase(paths.weekbase, &next, &err)) warnline(err);
}

}  // namespace

int runclanrank(std::span<const char* const> args, const RunEnv& env, RunState* rs) {
  std::string err;
  if (!parseargs(args, &rs->options, &err)) {
    warnline(err);
    showhelp(stdout);
    return 1;
  }
  if (rs->options.help || rs->options.version) {
    rs->options.help ? showhelp(stdout) : showversion(stdout);
    return 0;
  }
  // Everything below writes -o's reports, which --week may leave unnamed.
  if (rs->options.week) return stop("clanrank: --week: no past week can be reported yet");
  if (!findroot(env.root, &err)) return stop(err);
  const Paths paths = installationpaths(env.root);
  const bool startedasroot = ::geteuid() == 0;
  if (!actasowner(paths.datadir, placesof(paths, rs->options), &err)) return stop(err);
  if (rs->options.check)
    return runcheck(rs->options, paths, CheckEnv{startedasroot, env.clock(), env.threads}, stdout);
  InstallLock lock;
  if (!lock.acquire(paths.datadir, env.lockwait, &err)) return stop(err);

  std::unique_ptr<MembershipScan> scan;
  if (!readtemplates(paths.config, &rs->templates, &err)) return stop(err);
  if (!loadusers(paths, env.threads, &scan, &rs->userbase, &err)) return stop(err);
  if (!weekphase(paths.weekbase, rs->userbase.ub, env.clock(), &rs->week, &err)) return stop(err);
  buildgrouptable(scan.get(), rs->userbase.ub, rs->week.wb, &rs->table);
  scan.reset();
  if (!writegrouptable(paths.grouptable, rs->table.gt, &err)) return stop(err);
  ReportOutcome reports;
  if (!rankandreport(rs->options, rs->templates, rs->table, &reports, &err)) return stop(err);
  for (const std::string& warning : reports.warnings) warnline(warning);
  if (rs->week.currdate > rs->week.wbend) {
    // The week's amounts are reported: their memory goes to a new base that
    // may have to be held whole, to be written in place.
    std::vector<weekrec>().swap(rs->week.wb);
    endweek(paths, env.clock, *rs, reports.weeklywritten);
  }
  return 0;
}

}  // namespace clanrank
