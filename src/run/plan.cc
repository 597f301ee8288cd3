#include "run/plan.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "disk/fileio.h"
#include "report/figures.h"
#include "report/weekcmd.h"
#include "run/keptweeks.h"
#include "run/messages.h"
#include "run/planner.h"
#include "run/programs.h"
#include "run/userbase.h"
#include "stats/scan.h"
#include "stats/toplist.h"

namespace clanrank {

namespace {

class RunPlanner : public Planner {
 public:
  using Planner::Planner;

  bool make();

 private:
  bool userstep(std::unique_ptr<MembershipScan>* scan, int* usersdirerr);
  bool weekstep();
  void foreignbase();
  bool groupstep(MembershipScan* scan, int usersdirerr);
  void reportstep();
  void commandstep();
  bool keptstep();
  bool writes();
  void endweek();
  KeptWeek endingweek() const;

  // A finding that costs the week's post, a figure or a template: a run
  // warns about it at a week's end, so cron mails it once a week.
  void losing(std::string_view subject, const std::string& text) {
    if (weekended_)
      f.warn(subject, msg::ours(text));
    else
      f.note(subject, text);
  }

  bool firstbase_ = false;
  bool weekended_ = false;
  Command command_;
  bool keptalready_ = false;
  std::vector<std::string> kept_;  // the ending week's kept file, when it is whole
  std::size_t weeklygfx_ = 0;      // the effect that writes the weekly .gfx
};

bool RunPlanner::make() {
  read("configuration", Role::configuration, paths.config, Use::file);
  read("user base", Role::userbase, paths.userbase, Use::file);
  read("week base", Role::weekbase, paths.weekbase, Use::file);
  read("membership files", Role::usersdir, paths.usersdir, Use::directory);
  std::vector<std::string> mistakes;
  if (!weigh() || !templatesstep(&mistakes)) return false;
  std::unique_ptr<MembershipScan> scan;
  int usersdirerr = 0;
  if (!userstep(&scan, &usersdirerr) || !weekstep()) return false;
  if (weekended_)
    for (const std::string& line : mistakes) f.remind("configuration", line);
  if (!groupstep(scan.get(), usersdirerr)) return false;
  scan.reset();
  // The week's amounts are in the table now: their memory goes to the new
  // base, which may have to be journaled.
  std::vector<weekrec>().swap(rs.week.wb);
  reportstep();
  commandstep();
  if (!keptstep() || !writes()) return false;
  return weigh();
}

// Step 2, with step 4's scan of the membership files started as soon as the
// number of users is known. users/ is opened for searching only, so a
// directory the run may search but not list still yields every membership
// file it can open.
bool RunPlanner::userstep(std::unique_ptr<MembershipScan>* scan, int* usersdirerr) {
  UserBaseFile file;
  if (int e = openuserbase(paths.userbase, &file); e != 0) {
    f.fail("user base", syserror(msg::kNoUserbase, e));
    return false;
  }
  int dir = ::open(paths.usersdir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  *usersdirerr = dir < 0 ? errno : 0;
  *scan = std::make_unique<MembershipScan>(
      dir, file.promised, runscanoptions(setup.threads, setup.scanpath, setup.staysroot));
  if (int e = readuserbase(&file, &rs.userbase); e != 0) {
    f.fail("user base", syserror(msg::kNoUserbase, e));
    return false;
  }
  f.note("user base", msg::userbaseread(paths.userbase, rs.userbase.users()));
  if (file.trailing != 0) f.note("user base", msg::trailingbytes(file.trailing));
  return true;
}

bool RunPlanner::weekstep() {
  const Status read = weekphase(paths.weekbase, rs.userbase.ub, setup.today, &rs.week);
  if (read.kind == Status::error) {
    f.fail("week base", syserror(msg::readweekbase(paths.weekbase), read.errnum));
    return false;
  }
  firstbase_ = read.kind == Status::missing;
  weekended_ = rs.week.currdate > rs.week.wbend;
  if (firstbase_) {
    f.note("week base", msg::weekbasemissing(paths.weekbase, setup.today));
    return true;
  }
  f.note("week base", msg::weekbaseread(paths.weekbase, rs.week, weekended_));
  foreignbase();
  if (rs.week.wbstart > setup.today)
    f.warn("week base", msg::weekbasefuture(paths.weekbase, rs.week.wbstart));
  return true;
}

// A base whose records mostly belong to other accounts than the user base's,
// or that covers far more or fewer users, was likely made for another board:
// its week would show all-time figures.
void RunPlanner::foreignbase() {
  const std::size_t n = rs.userbase.users();
  const std::size_t far = std::max<std::size_t>(10, n / 2);
  const WeekBase& week = rs.week;
  if (week.wbusers > 0 && week.samestamps * 2 < week.wbusers)
    losing("week base", msg::foreignstamps(paths.weekbase, week));
  else if (week.filerecords + far < n || week.filerecords > n + far)
    losing("week base", msg::foreignsize(paths.weekbase, week.filerecords, n));
}

namespace {

// True when `dir` can be listed and holds nothing: a mount point without
// its mount. One that may be searched but not listed tells nothing.
bool emptydirectory(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool empty = true;
  errno = 0;
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  if (errno != 0) empty = false;
  ::closedir(d);
  return empty;
}

}  // namespace

// A missing users/ is a missing mount or a mistake, never a board without
// groups: posting and keeping a week of nobody would lose the week.
bool RunPlanner::groupstep(MembershipScan* scan, int usersdirerr) {
  if (usersdirerr != 0 && rs.userbase.users() > 0) {
    f.fail("membership files",
           syserror(msg::nousersdir(paths.usersdir, rs.userbase.users()), usersdirerr));
    return false;
  }
  buildgrouptable(scan, rs.userbase.ub, rs.week.wb, &rs.table);
  // An empty users/ may be a mount point without its mount, or a board
  // that makes its users' directories only when they need one: said once a
  // week, as the week it posts has no groups. Only when not one membership
  // file was there is users/ listed.
  if (rs.table.membershipfiles == 0 && rs.table.unreadable == 0 && rs.userbase.users() > 0 &&
      emptydirectory(paths.usersdir))
    losing("membership files", msg::emptyusersdir(paths.usersdir, rs.userbase.users()));
  f.note("membership files", msg::membershipsread(rs.table));
  if (rs.table.unreadable != 0)
    f.warn("membership files", msg::unreadable(paths.usersdir, rs.table));
  return true;
}

// What step 5's reports will show that a sysop should hear of: names with
// control bytes, and figures the templates cut.
void RunPlanner::reportstep() {
  const std::size_t rows = rs.options.rows();
  for (const grouprec& g : rs.table.gt)
    if (hascontrolbytes(nameof(g))) f.note("group table", msg::controlname(g));
  for (const CutFigure& cut :
       cutfigures(rs.templates, rs.table, maketoplist(rs.table.gt, rows), false))
    losing("report", msg::cutfigure(cut));
  if (!paths.weekrep) return;
  for (const CutFigure& cut :
       cutfigures(rs.templates, rs.table, makeweektoplist(rs.table.gt, rows), true))
    losing("report", msg::cutfigure(cut));
}

// The end-of-week command and its programs. When this run will not run it,
// --check still says what a week's end would meet.
void RunPlanner::commandstep() {
  const std::string weekrep = paths.weekrep.value_or("");
  command_ = resolvecommand(mkmsg(rs.templates.Msgline, weekrep + ".txt", weekrep + ".gfx"),
                            setup.pathvar, setup.cwd);
  if (weekended_ && paths.weekrep) return;  // the command's effect says it then
  for (const std::string& line : msg::commandproblems(command_, setup.staysroot))
    f.note("end-of-week command", line);
}

// The kept weeks a week's end and --json read: whether the ending week is
// kept already, and the whole ones the document lists.
bool RunPlanner::keptstep() {
  if (!weekended_ && !paths.json) return true;
  const std::string name = keptweekname(rs.week.wbstart);
  const Wanted ending = [&](const std::string& week) { return week == name; };
  if (!keptweeksstep(&kept_, ending)) return false;
  keptalready_ = weekended_ && std::find(kept_.begin(), kept_.end(), name) != kept_.end();
  return true;
}

bool RunPlanner::writes() {
  if (firstbase_)
    write("week base", Role::weekbase, paths.weekbase, kRecordMode,
          weekbasecontent(rs.userbase.ub, setup.today), msg::writeweekbase(paths.weekbase));
  write("group table", Role::grouptable, paths.grouptable, kRecordMode,
        grouptablecontent(rs.table.gt), msg::kNoGroupTable);
  for (const auto& base : {paths.output, paths.weekrep})
    if (base && base->back() == '/') note("report", msg::hiddenreports(*base));
  weeklygfx_ = planreports(paths, rs.templates, rs.table, rs.options.rows(), &plan).value_or(0);
  if (weekended_) endweek();
  if (!paths.json) return true;
  return json(WeekView{rs.week.wbstart, static_cast<std::int32_t>(rs.week.wbend), &rs.table},
              weekended_ && !keptalready_ ? std::optional<KeptWeek>(endingweek()) : std::nullopt);
}

// The week this run ends, as it is kept.
KeptWeek RunPlanner::endingweek() const {
  return KeptWeek{rs.week.wbstart, static_cast<std::int32_t>(enddate(rs.week.wbstart)),
                  rs.week.currdate, rs.table};
}

void RunPlanner::endweek() {
  const std::string kept = keptweekpath(paths.weeksdir, rs.week.wbstart);
  if (keptalready_) {
    note("kept week", msg::keptalready(kept));
  } else {
    const Failure cannot{false, msg::keepweek(kept), ""};
    const std::size_t dir = add("kept week", Role::weeksdir, MakeDir{paths.weeksdir, 0755, cannot});
    add("kept week", Role::keptweek,
        Write{kept, kKeptMode, Content::text(encodekeptweek(endingweek())), cannot, cannot, false},
        {{dir, true, ""}});
  }
  const Failure nobase{false, msg::writeweekbase(paths.weekbase), msg::weekstaysended()};
  const std::size_t base =
      add("new week", Role::weekbase,
          Write{paths.weekbase, kRecordMode, weekbasecontent(rs.userbase.ub, setup.clock), nobase,
                nobase, true});
  const std::string repost = isodate(rs.week.wbstart);
  std::optional<std::size_t> command;
  if (!paths.weekrep) {
    note("end-of-week command", msg::noweekrep(repost), {{base, true, ""}});
  } else {
    command = add("end-of-week command", Role::command, command_,
                  {{base, true, ""}, {weeklygfx_, true, msg::noweeklygfx(repost)}});
  }
  const Failure nocommit{false, msg::writeweekbase(paths.weekbase), ""};
  const std::size_t commit =
      add("new week", Role::weekbase, Commit{base, nocommit}, {{base, true, ""}});
  add("log", Role::log,
      Log{msg::logline(rs.week.wbstart, rs.week.wbend, rs.table.groups()), command},
      {{commit, true, ""}});
}

}  // namespace

std::optional<std::size_t> planreports(const Paths& paths, const Templates& t,
                                       const GroupTable& table, std::size_t rows, Plan* plan) {
  addreportpair(plan, Role::alltimereport, *paths.output,
                composereport(t, table, maketoplist(table.gt, rows), false));
  if (!paths.weekrep) return std::nullopt;
  // A weekly .gfx that the rule refuses costs the weekly report, not the
  // run; the weekly .txt then gets the stripped header alone.
  const ReportText weekly = composereport(t, table, makeweektoplist(table.gt, rows), true);
  std::string header = t.Header;
  stripansi(header);
  const std::string gfx = *paths.weekrep + ".gfx", txt = *paths.weekrep + ".txt";
  auto weeklyfile = [&](const std::string& path, Content content, std::vector<Need> needs) {
    const Failure refused{false, msg::createweekly(path), ""};
    const Failure failed{true, msg::writereport(path), ""};
    return addeffect(plan, "report", Role::weeklyreport,
                     Write{path, kReportMode, std::move(content), refused, failed, false},
                     std::move(needs));
  };
  const std::size_t written = weeklyfile(gfx, Content::text(weekly.gfx), {});
  weeklyfile(txt, Content::text(weekly.txt), {{written, true, ""}});
  weeklyfile(txt, Content::text(header), {{written, false, ""}});
  return written;
}

bool makeplan(const Paths& paths, const PlanSetup& setup, RunState* rs, Findings& f, Plan* plan) {
  *plan = Plan{};
  return RunPlanner(paths, setup, rs, f, plan).make();
}

}  // namespace clanrank
