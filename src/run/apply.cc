#include "run/apply.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>

#include "common/escape.h"
#include "common/fileio.h"
#include "report/json.h"
#include "report/jsoncontent.h"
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

namespace {

// As the run reads a kept week (keptweeks.cc); a file far beyond any board
// is not one of ours.
constexpr std::size_t kMaxKeptBytes = 64 * 1024 * 1024;

// The kept week named after `monday`, when it is whole and holds the week
// its name says (so that the weeks fall in the order of their names).
int readjsonweek(const std::string& weeksdir, std::int32_t monday, KeptWeek* week) {
  std::string bytes;
  if (int e = readinput(keptweekpath(weeksdir, monday), kMaxKeptBytes, &bytes); e != 0) return e;
  int e = 0;
  if (!decodekeptweek(bytes, week, &e)) return e;
  return keptweekname(week->first) == keptweekname(monday) ? 0 : EINVAL;
}

// The Mondays of the kept weeks in `weeksdir` by their names, newest first.
std::vector<std::int32_t> keptmondays(const std::string& weeksdir) {
  std::vector<std::int32_t> mondays;
  if (DIR* dir = ::opendir(weeksdir.c_str())) {
    std::int32_t monday = 0;
    while (const dirent* entry = ::readdir(dir))
      if (parsekeptweekname(entry->d_name, &monday)) mondays.push_back(monday);
    (void)::closedir(dir);
  }
  std::sort(mondays.rbegin(), mondays.rend());
  return mondays;
}

// The kept weeks the document lists, held by their days only: those whose
// names are kept weeks' and that read whole, so that damaged files are
// passed over as they always were.
struct JsonWeeks {
  std::string dir;
  std::vector<std::int32_t> mondays;
  std::size_t failed = SIZE_MAX;  // the last that did not read

  KeptWeekSource source() {
    return {mondays.size(), [this](std::size_t index, KeptWeek* week) {
              const int e = readjsonweek(dir, mondays[index], week);
              if (e != 0) failed = index;
              return e;
            }};
  }
};

// Counting stops at a week that does not read whole, which is then passed
// over and the counting begun again; after this many, every week is read
// once beforehand instead.
constexpr int kRecounts = 2;

// 0 with *content, or the errno that stopped it. *weeks and *kept must
// outlive the content.
int jsoncontentof(const JsonDocument& doc, JsonWeeks* weeks, KeptWeekSource* kept, Content* content,
                  int* readerr) {
  for (int recounts = 0;; ++recounts) {
    weeks->failed = SIZE_MAX;
    *kept = weeks->source();
    const int e = jsoncontent(doc, *kept, content, readerr);
    if (e == 0 || weeks->failed == SIZE_MAX || recounts > kRecounts) return e;
    if (recounts < kRecounts) {
      weeks->mondays.erase(weeks->mondays.begin() + static_cast<std::ptrdiff_t>(weeks->failed));
    } else {
      KeptWeek week;
      std::erase_if(weeks->mondays, [&](std::int32_t monday) {
        return readjsonweek(weeks->dir, monday, &week) != 0;
      });
    }
  }
}

}  // namespace

bool writejson(const std::string& path, const std::string& weeksdir, const RunState& rs,
               std::int32_t first, std::int32_t last, Disk& disk, Findings& f) {
  const JsonDocument doc{.generated = std::time(nullptr),
                         .board = rs.templates.Board,
                         .current = WeekView{first, last, &rs.table},
                         .rows = rs.options.rows()};
  JsonWeeks weeks{weeksdir, keptmondays(weeksdir)};
  KeptWeekSource kept;
  Content content;
  int readerr = 0;
  int e = jsoncontentof(doc, &weeks, &kept, &content, &readerr);
  Method method;
  if (e == 0) e = disk.write(path, kReportMode, std::move(content), &method);
  if (e != 0) {
    f.fail("json", syserror(msg::writejson(path), readerr != 0 ? readerr : e));
    return false;
  }
  f.wrote("json", path, method);
  return true;
}

}  // namespace clanrank
