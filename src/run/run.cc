#include "run/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "disk/fileio.h"
#include "disk/journal.h"
#include "disk/probedisk.h"
#include "disk/realdisk.h"
#include "guard/clash.h"
#include "guard/identity.h"
#include "guard/lock.h"
#include "guard/weighplan.h"
#include "run/apply.h"
#include "run/findings.h"
#include "run/messages.h"
#include "run/paths.h"
#include "run/plan.h"

namespace clanrank {

namespace {

// The run works from the installation's directory, or from "/" when it may
// not enter it: nothing of the caller's working directory stays with it.
void leavecallersdir(const Paths& paths) {
  if (::chdir(paths.root.c_str()) != 0) (void)::chdir("/");
}

std::string workingdir() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : "/";
}

// The installation's lock: waited for by a run, only looked at by --check.
bool lockstep(const Paths& paths, const RunEnv& env, bool check, InstallLock* lock, Findings& f) {
  if (check) {
    bool busy = false;
    if (int e = lockheld(paths.datadir, &busy); e != 0) {
      f.fail("lock", syserror(msg::lock(paths.datadir), e));
      return false;
    }
    f.note("lock", msg::lockstate(busy));
    struct stat dir;
    if (::stat(paths.datadir.c_str(), &dir) == 0 && (dir.st_mode & S_IROTH))
      f.note("lock", msg::lockopen(paths.datadir));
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
void journalstep(Sys& sys, const Paths& paths, const RunIdentity& who, bool check, Findings& f) {
  for (const Recovered& r : recoverjournals(sys, paths.datadir, who.uid, check)) {
    if (r.err != 0)
      f.warn("journal", syserror(msg::recoverfailed(r.journal), r.err));
    else
      f.warn("journal", msg::recovered(r, check));
  }
}

// The guard's side of the plan: a run that stays root weighs each batch of
// effects before it is acted on.
std::function<bool(Plan*)> weigher(Sys& sys, const RunIdentity& who, const Paths& paths,
                                   Findings& f) {
  return [&sys, who, &paths, &f](Plan* plan) {
    const std::span<const Effect> fresh = std::span(plan->effects).subspan(plan->weighed);
    plan->weighed = plan->effects.size();
    Breach breach;
    if (!who.staysroot() || weighplan(sys, fresh, &breach)) return true;
    f.fail("identity", msg::refusedplan(breach, paths.datadir));
    return false;
  };
}

struct Machinery {
  std::unique_ptr<Disk> disk;
  std::unique_ptr<Runner> runner;
};

Machinery machinery(Sys& sys, const Paths& paths, const RunIdentity& who, bool check) {
  Machinery m;
  const Writer writer = runwriter(who);
  if (check) {
    m.disk = std::make_unique<ProbeDisk>(paths.datadir, writer, sys);
    m.runner = std::make_unique<ProbeRunner>();
  } else {
    m.disk = std::make_unique<RealDisk>(paths.datadir, writer, sys);
    m.runner = std::make_unique<RealRunner>(who.kind == RunIdentity::owner);
  }
  return m;
}

// Who the run is, under the installation's lock, with the journals a killed
// run left seen to. False when the run stops.
bool prepare(const RunEnv& env, Sys& sys, const Paths& paths, bool check, RunIdentity* who,
             InstallLock* lock, Findings& f) {
  Refusal why;
  if (!actasowner(sys, paths.datadir, who, &why)) {
    f.fail("identity", msg::refused(why, paths.datadir));
    return false;
  }
  if (!env.leavecwd) leavecallersdir(paths);
  if (!lockstep(paths, env, check, lock, f)) return false;
  if (!confirmidentity(sys, *who, lock->fd(), paths.datadir, &why)) {
    f.fail("identity", msg::refused(why, paths.datadir));
    return false;
  }
  f.note("identity", msg::identity(*who));
  journalstep(sys, paths, *who, check, f);
  return true;
}

int run(const RunEnv& env, RunState* rs, Findings& f) {
  const bool check = rs->options.check;
  Sys kernel;
  Sys& sys = env.sys ? *env.sys : kernel;
  std::string err;
  Paths paths;
  if (!findroot(env.root, &err) || !runpaths(env.root, rs->options, &paths, &err)) {
    f.fail("installation", err);
    return 1;
  }
  f.note("installation", msg::installation(paths.root));
  RunIdentity who = startingidentity();
  InstallLock lock;
  if (!prepare(env, sys, paths, check, &who, &lock, f)) return 1;

  const char* pathvar = std::getenv("PATH");
  const PlanSetup setup{env.clock(),  env.clock,       env.threads,
                        env.scanpath, who.staysroot(), weigher(sys, who, paths, f),
                        pathvar,      workingdir()};
  Plan plan;
  const bool planned = rs->options.week     ? makeweekplan(paths, setup, rs, f, &plan)
                       : rs->options.period ? makeperiodplan(paths, setup, rs, f, &plan)
                                            : makeplan(paths, setup, rs, f, &plan);
  if (!planned) return 1;
  Clash clash;
  if (!effectsapart(plan.effects, &clash)) {
    const Effect& second = plan.effects[clash.second];
    f.fail(second.subject, msg::clash(plan.effects[clash.first], second, clash.path));
    return 1;
  }
  Machinery m = machinery(sys, paths, who, check);
  Runner& runner = env.runner && !check ? *env.runner : *m.runner;
  return applyplan(plan, *m.disk, runner, f) ? 0 : 1;
}

// What went to the standard output must have reached it: help, a version
// or a check that nobody could read has told nobody anything. The status,
// or 1 when it did not.
int printed(int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return status;
  // A failed write earlier drops what it held; its error is then unknown.
  warnline(msg::nostdout(!flushed && errno != 0 ? errno : EIO));
  return 1;
}

}  // namespace

int runclanrank(std::span<const char* const> args, const RunEnv& env, RunState* rs) {
  std::string err;
  if (!parseargs(args, &rs->options, &err)) {
    warnline(err);
    showhelp(stdout);
    return 1;
  }
  if (rs->options.help) {
    showhelp(stdout);
    showoptions(stdout);
    return printed(0);
  }
  if (rs->options.version) {
    showversion(stdout);
    return printed(0);
  }
  if (!rs->options.check) {
    RunFindings f;
    return run(env, rs, f);
  }
  CheckFindings f(stdout);
  run(env, rs, f);
  return printed(f.verdict());
}

}  // namespace clanrank
