#include "run/apply.h"

#include <ctime>
#include <memory>

#include "common/escape.h"
#include "disk/fileio.h"
#include "report/json.h"
#include "run/keptweeks.h"
#include "run/messages.h"
#include "stats/grouptable.h"
#include "stats/weekhistory.h"

namespace clanrank {

bool writefile(Disk& disk, Findings& f, std::string_view subject, const std::string& path,
               mode_t mode, Content content, const std::string& failure) {
  Method method;
  if (int e = disk.write(path, mode, std::move(content), &method); e != 0) {
    f.fail(subject, syserror(failure, e));
    return false;
  }
  f.wrote(subject, path, method);
  return true;
}

namespace {

constexpr mode_t kRecordMode = 0644;

bool writealltime(const Plan& plan, const std::string& output, Disk& disk, Findings& f) {
  return writefile(disk, f, "report", output + ".gfx", kReportMode, Content::text(plan.alltime.gfx),
                   msg::writereport(output + ".gfx")) &&
         writefile(disk, f, "report", output + ".txt", kReportMode, Content::text(plan.alltime.txt),
                   msg::writereport(output + ".txt"));
}

// The weekly pair; true in *written when its .gfx was written, which the
// end-of-week command needs.
bool writeweekly(const Plan& plan, const std::string& weekrep, Disk& disk, Findings& f,
                 bool* written) {
  const std::string gfx = weekrep + ".gfx", txt = weekrep + ".txt";
  Method method;
  if (int e = disk.decide(gfx, &method); e != 0) {
    f.warn("report", syserror(msg::createweekly(gfx), e));
  } else if (!writefile(disk, f, "report", gfx, kReportMode, Content::text(plan.weekly.gfx),
                        msg::writereport(gfx))) {
    return false;
  } else {
    *written = true;
  }
  if (int e = disk.decide(txt, &method); e != 0) {
    f.warn("report", syserror(msg::createweekly(txt), e));
    return true;
  }
  return writefile(disk, f, "report", txt, kReportMode,
                   Content::text(*written ? plan.weekly.txt : plan.weeklyheader),
                   msg::writereport(txt));
}

// Step 4 of applying: see apply.h.
void endweek(const Plan& plan, const Paths& paths, const RunState& rs, DayClock clock,
             bool weeklywritten, Disk& disk, Findings& f) {
  keepweek(paths.weeksdir, rs, disk, f);
  std::unique_ptr<Pending> next;
  if (int e = disk.prepare(paths.weekbase, kRecordMode, weekbasecontent(rs.userbase.ub, clock()),
                           &next);
      e != 0) {
    f.warn("new week", syserror(msg::writeweekbase(paths.weekbase), e));
    f.note("new week",
           "the week stays ended and nothing is posted; the first run that can start "
           "the new week posts it, once");
    return;
  }
  std::string outcome = "no command run";
  const std::string repost = "; the week is kept: post it with clanrank --week " +
                             isodate(rs.week.wbstart) + " -w BASE and your command";
  if (!paths.weekrep) {
    f.note("end-of-week command",
           "none: without -w no command runs, and the week ends unposted" + repost);
  } else if (!weeklywritten) {
    f.note("end-of-week command",
           "none: the weekly .gfx report cannot be written, so the week ends unposted" + repost);
  } else {
    f.note("end-of-week command",
           plan.command.empty() ? "empty: the shell runs nothing" : shown(plan.command));
    const int status = disk.runcommand(plan.command);
    outcome = "command status " + std::to_string(status);
    if (status > 0)
      f.warn("end-of-week command", std::string(msg::kPrefix) + "the end-of-week command " +
                                        (status == 127 ? "could not be run" : "failed") +
                                        " (status " + std::to_string(status) +
                                        "); the week ends all the same");
  }
  if (int e = disk.commit(*next); e != 0) {
    f.warn("new week", syserror(msg::writeweekbase(paths.weekbase), e));
    return;
  }
  f.wrote("new week", paths.weekbase, next->method);
  disk.log("week " + isodate(rs.week.wbstart) + " to " +
           isodate(static_cast<std::int32_t>(rs.week.wbend)) +
           " ended: " + std::to_string(rs.table.groups()) +
           (rs.table.groups() == 1 ? " group" : " groups") + " ranked; " + outcome);
}

}  // namespace

bool applyplan(const Plan& plan, const Paths& paths, const RunState& rs, DayClock clock, Disk& disk,
               Findings& f) {
  if (plan.firstbase &&
      !writefile(disk, f, "week base", paths.weekbase, kRecordMode,
                 weekbasecontent(rs.userbase.ub, plan.today), msg::writeweekbase(paths.weekbase)))
    return false;
  if (!writefile(disk, f, "group table", paths.grouptable, kRecordMode,
                 grouptablecontent(rs.table.gt), msg::kNoGroupTable))
    return false;
  for (const auto& base : {paths.output, paths.weekrep}) {
    if (base && base->back() == '/')
      f.note("report", "\"" + shown(*base) + "\" ends in \"/\": the reports are the hidden files " +
                           shown(*base) + ".gfx and " + shown(*base) + ".txt");
  }
  std::string clash;
  if (paths.weekrep && !reportsapart(*paths.output, *paths.weekrep, &clash)) {
    f.fail("report", msg::overlap(clash));
    return false;
  }
  if (!writealltime(plan, *paths.output, disk, f)) return false;
  bool weeklywritten = false;
  if (paths.weekrep && !writeweekly(plan, *paths.weekrep, disk, f, &weeklywritten)) return false;
  if (plan.weekended) endweek(plan, paths, rs, clock, weeklywritten, disk, f);
  return !paths.json || writejson(*paths.json, paths.weeksdir, rs, rs.week.wbstart,
                                  static_cast<std::int32_t>(rs.week.wbend), disk, f);
}

bool writejson(const std::string& path, const std::string& weeksdir, const RunState& rs,
               std::int32_t first, std::int32_t last, Disk& disk, Findings& f) {
  const std::vector<KeptWeek> kept = readkeptweeks(weeksdir);
  JsonDocument doc;
  doc.generated = std::time(nullptr);
  doc.current = WeekView{first, last, &rs.table};
  for (const KeptWeek& week : kept)
    doc.kept.push_back(WeekView{week.first, week.last, &week.table});
  doc.rows = rs.options.rows();
  return writefile(disk, f, "json", path, kReportMode, Content::text(rankingsjson(doc)),
                   msg::writejson(path));
}

}  // namespace clanrank
