#include "run/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/escape.h"
#include "disk/fileio.h"
#include "disk/journal.h"
#include "disk/probedisk.h"
#include "disk/realdisk.h"
#include "guard/identity.h"
#include "guard/lock.h"
#include "report/config.h"
#include "run/apply.h"
#include "run/findings.h"
#include "run/keptweeks.h"
#include "run/messages.h"
#include "run/paths.h"
#include "run/plan.h"
#include "stats/toplist.h"

namespace clanrank {

namespace {

// The run works from the installation's directory, or from "/" when it may
// not enter it: nothing of the caller's working directory stays with it.
void leavecallersdir(const Paths& paths) {
  if (::chdir(paths.root.c_str()) != 0) (void)::chdir("/");
}

// The installation's lock: waited for by a run, only looked at by --check.
bool lockstep(const Paths& paths, const RunEnv& env, bool check, InstallLock* lock, Findings& f) {
  if (check) {
    bool held = false;
    if (int e = lockheld(paths.datadir, &held); e != 0) {
      f.fail("lock", syserror(msg::lock(paths.datadir), e));
      return false;
    }
    f.note("lock", held ? "held by another run: a run now waits for it" : "free");
    struct stat dir;
    if (::stat(paths.datadir.c_str(), &dir) == 0 && (dir.st_mode & S_IROTH))
      f.note("lock", "any account may open " + shown(paths.datadir) +
                         " and hold its lock, which stops every run: chmod o-r " +
                         shown(paths.datadir) + " where other accounts log in");
    return true;
  }
  const int e = lock->acquire(paths.datadir, env.lockwait);
  if (e == 0) return true;
  f.fail("lock",
         syserror(e == EWOULDBLOCK ? msg::lockwait(paths.datadir) : msg::lock(paths.datadir), e));
  return false;
}

// Writes a killed run left half done are finished or undone before
// anything is read.
void journalstep(const Paths& paths, const RunIdentity& who, bool check, Findings& f) {
  for (const Recovered& r : recoverjournals(paths.datadir, who.uid, check)) {
    if (r.err != 0) {
      f.warn("journal", syserror("clanrank: Can't recover " + shown(r.journal), r.err));
      continue;
    }
    const char* done = r.kind == Recovered::finished ? (check ? "finishes" : "finished")
                       : r.kind == Recovered::undone ? (check ? "undoes" : "undid")
                                                     : (check ? "drops" : "dropped");
    const char* what = r.kind == Recovered::finished ? " the interrupted write of "
                       : r.kind == Recovered::undone ? " the unfinished write of "
                                                     : " the stale journal of ";
    f.warn("journal", std::string("clanrank: ") + (check ? "a run first " : "") + done + what +
                          shown(r.target) + " (" + shown(r.journal) + ")");
  }
}

std::unique_ptr<Disk> makedisk(const RunEnv& env, const Paths& paths, const RunIdentity& who,
                               bool check) {
  const Writer writer = runwriter(who);
  if (check) return std::make_unique<ProbeDisk>(paths.datadir, writer);
  if (env.faults)
    return std::make_unique<FaultDisk>(paths.datadir, writer, *env.faults, env.faultcounts);
  return std::make_unique<RealDisk>(paths.datadir, writer);
}

// --week: a kept week's weekly report, with today's templates, and nothing
// else but its JSON when asked.
bool renderweek(const Paths& paths, RunState* rs, Disk& disk, Findings& f) {
  std::string path;
  if (!templatesread(paths.config, readtemplates(paths.config, &rs->templates), f)) return false;
  KeptWeek week;
  if (int e = findkeptweek(paths.weeksdir, *rs->options.week, &week, &path); e != 0) {
    f.fail("kept week", syserror(msg::nokeptweek(path), e));
    return false;
  }
  f.note("kept week", shown(path) + ": " + isodate(week.first) + " to " + isodate(week.last));
  rs->table = std::move(week.table);
  rs->week.wbstart = week.first;
  rs->week.wbend = week.last;
  const ReportText text = composereport(rs->templates, rs->table,
                                        makeweektoplist(rs->table.gt, rs->options.rows()), true);
  for (const auto& [ending, bytes] : {std::pair{".gfx", &text.gfx}, {".txt", &text.txt}}) {
    const std::string file = *paths.weekrep + ending;
    if (!writefile(disk, f, "report", file, kReportMode, Content::text(*bytes),
                   msg::writereport(file)))
      return false;
  }
  return !paths.json || writejson(*paths.json, paths.weeksdir, *rs, week.first, week.last, disk, f);
}

int run(const RunEnv& env, RunState* rs, Findings& f) {
  const bool check = rs->options.check;
  std::string err;
  if (!findroot(env.root, &err)) {
    f.fail("installation", err);
    return 1;
  }
  Paths paths;
  if (!runpaths(env.root, rs->options, &paths, &err)) {
    f.fail("installation", err);
    return 1;
  }
  f.note("installation", shown(paths.root));
  RunIdentity who = startingidentity();
  Refusal why;
  if (!actasowner(paths.datadir, &who, &why)) {
    f.fail("identity", msg::refused(why, paths.datadir));
    return 1;
  }
  if (!env.leavecwd) leavecallersdir(paths);
  InstallLock lock;
  if (!lockstep(paths, env, check, &lock, f)) return 1;
  if (!confirmidentity(who, lock.fd(), paths.datadir, usedpaths(paths), &why)) {
    f.fail("identity", msg::refused(why, paths.datadir));
    return 1;
  }
  f.note("identity", shown(describeidentity(who)));
  journalstep(paths, who, check, f);

  if (rs->options.week) {
    std::unique_ptr<Disk> disk = makedisk(env, paths, who, check);
    return renderweek(paths, rs, *disk, f) ? 0 : 1;
  }
  Plan plan;
  const PlanSetup setup{env.clock(), env.threads, who.staysroot()};
  if (!makeplan(paths, setup, rs, f, &plan)) return 1;
  std::unique_ptr<Disk> disk = makedisk(env, paths, who, check);
  return applyplan(plan, paths, *rs, env.clock, *disk, f) ? 0 : 1;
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
  if (!rs->options.check) {
    RunFindings f;
    return run(env, rs, f);
  }
  CheckFindings f(stdout);
  run(env, rs, f);
  return f.verdict();
}

}  // namespace clanrank
