#include "run/plan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "common/escape.h"
#include "disk/fileio.h"
#include "report/config.h"
#include "report/configlint.h"
#include "report/figures.h"
#include "report/weekcmd.h"
#include "run/messages.h"
#include "run/userbase.h"
#include "stats/scan.h"
#include "stats/toplist.h"

namespace clanrank {

bool templatesread(const std::string& path, Status read, Findings& f) {
  if (read.kind == Status::missing) f.fail("configuration", syserror(msg::kNoConfig, read.errnum));
  if (read.kind == Status::error)
    f.fail("configuration", syserror(msg::readconfig(path), read.errnum));
  return bool(read);
}

namespace {

// "Monday 2026-12-21".
std::string dayname(std::int64_t day) {
  std::time_t seconds = static_cast<std::time_t>(day) * 86400;
  std::tm tm{};
  char text[64];
  if (::gmtime_r(&seconds, &tm) == nullptr || std::strftime(text, sizeof text, "%A %F", &tm) == 0)
    return "day " + std::to_string(day);
  return text;
}

// "1 user", "2 users".
std::string count(std::size_t n, std::string_view thing) {
  return std::to_string(n) + " " + std::string(thing) + (n == 1 ? "" : "s");
}

// The program the end-of-week command starts: its first word, looked up as
// the shell would (an absolute or relative path as it stands, else in PATH).
void commandprogram(const std::string& msgline, Findings& f) {
  const std::string command = mkmsg(msgline, "", "");
  const std::size_t start = command.find_first_not_of(" \t");
  if (start == std::string::npos) return;
  const std::string word =
      command.substr(start, command.find_first_of(" \t;&|<>()", start) - start);
  if (word.empty() || word.find_first_of("=$`'\"\\") != std::string::npos) return;  // shell's own
  if (word.find('/') != std::string::npos) {
    if (::access(word.c_str(), X_OK) != 0)
      f.note("end-of-week command",
             "its program " + shown(word) + " cannot be run: " + std::strerror(errno));
    return;
  }
  static constexpr const char* kBuiltins[] = {
      "cd",  "echo", "exec", "exit",  "test", "[", "true", "false", "printf", "read",
      "set", "if",   "for",  "while", "case", ":", ".",    "{",     "!"};
  for (const char* builtin : kBuiltins)
    if (word == builtin) return;
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > at ? dirs.substr(at, end - at) : ".";
    if (::access((dir + "/" + word).c_str(), X_OK) == 0) return;
    at = end + 1;
  }
  f.note("end-of-week command", "its program " + shown(word) + " is not found in PATH (" +
                                    shown(dirs) +
                                    "): cron's PATH is /usr/bin:/bin; name it by its "
                                    "full path");
}

bool templatesstep(const Paths& paths, Templates* templates, Findings& f) {
  std::string text;
  ConfigKeys found{};
  if (!templatesread(paths.config, readtemplates(paths.config, templates, &found, &text), f))
    return false;
  std::string fromfile, builtin;
  for (std::size_t k = 0; k < found.size(); ++k) {
    std::string& list = found[k] ? fromfile : builtin;
    std::string_view key = kConfigKeys[k];
    list += (list.empty() ? "" : ", ") + std::string(key.substr(0, key.find(' ')));
  }
  f.note("configuration", shown(paths.config) +
                              ": from the file: " + (fromfile.empty() ? "nothing" : fromfile) +
                              "; built in: " + (builtin.empty() ? "nothing" : builtin));
  for (const ConfigFinding& finding : lintconfig(text))
    f.note("configuration", "line " + std::to_string(finding.line) + ": " + shown(finding.text));
  commandprogram(templates->Msgline, f);
  return true;
}

// Step 2, with step 4's scan of the membership files started as soon as the
// number of users is known. users/ is opened for searching only, so a
// directory the run may search but not list still yields every membership
// file it can open.
bool userstep(const Paths& paths, const PlanSetup& setup, UserBase* users,
              std::unique_ptr<MembershipScan>* scan, int* usersdirerr, Findings& f) {
  UserBaseFile file;
  if (int e = openuserbase(paths.userbase, &file); e != 0) {
    f.fail("user base", syserror(msg::kNoUserbase, e));
    return false;
  }
  int dir = ::open(paths.usersdir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  *usersdirerr = dir < 0 ? errno : 0;
  *scan = std::make_unique<MembershipScan>(dir, file.promised,
                                           runscanoptions(setup.threads, setup.staysroot));
  if (int e = readuserbase(&file, users); e != 0) {
    f.fail("user base", syserror(msg::kNoUserbase, e));
    return false;
  }
  f.note("user base", shown(paths.userbase) + ": " + count(users->users(), "user"));
  if (file.trailing != 0)
    f.note("user base", count(file.trailing, "byte") + " after the last whole record, not read");
  return true;
}

// A base whose records mostly belong to other accounts than the user base's,
// or that covers far more or fewer users, was likely made for another board.
void foreignbase(const Paths& paths, const UserBase& users, const WeekBase& week, Findings& f) {
  const std::size_t n = users.users();
  const std::size_t far = std::max<std::size_t>(10, n / 2);
  if (week.wbusers > 0 && week.samestamps * 2 < week.wbusers)
    f.note("week base", shown(paths.weekbase) + ": " +
                            std::to_string(week.wbusers - week.samestamps) + " of its " +
                            count(week.wbusers, "record") +
                            " name other accounts than the user base: a base of another board? "
                            "Remove it and a run starts a new week");
  else if (week.filerecords + far < n || week.filerecords > n + far)
    f.note("week base", shown(paths.weekbase) + ": " + count(week.filerecords, "record") + " for " +
                            count(n, "user") + ": a base of another board?");
}

bool weekstep(const Paths& paths, const UserBase& users, Plan* plan, WeekBase* week, Findings& f) {
  const Status read = weekphase(paths.weekbase, users.ub, plan->today, week);
  if (read.kind == Status::error) {
    f.fail("week base", syserror(msg::readweekbase(paths.weekbase), read.errnum));
    return false;
  }
  plan->firstbase = read.kind == Status::missing;
  plan->weekended = week->currdate > week->wbend;
  if (plan->firstbase) {
    f.note("week base",
           shown(paths.weekbase) + ": missing; a run writes one dated " + dayname(plan->today));
    return true;
  }
  f.note("week base", shown(paths.weekbase) + ": " + dayname(week->wbstart) + " to " +
                          dayname(week->wbend) + ", " + count(week->wbusers, "user") +
                          "; today is " + dayname(plan->today) +
                          (plan->weekended ? ": the week has ended" : ": the week runs"));
  foreignbase(paths, users, *week, f);
  if (week->wbstart > plan->today)
    f.warn("week base", std::string(msg::kPrefix) + "the week base " + shown(paths.weekbase) +
                            " starts on " + dayname(week->wbstart) +
                            ", after today: until then no week ends and none is posted");
  return true;
}

void groupstep(const Paths& paths, MembershipScan* scan, const RunState& rs, int usersdirerr,
               GroupTable* table, Findings& f) {
  buildgrouptable(scan, rs.userbase.ub, rs.week.wb, table);
  if (usersdirerr != 0 && rs.userbase.users() > 0)
    f.warn("membership files",
           syserror(std::string(msg::kPrefix) + "Can't open " + shown(paths.usersdir) + " (" +
                        count(rs.userbase.users(), "user") + ", so nobody is in a group)",
                    usersdirerr));
  std::string line = std::to_string(table->membershipfiles) + " read, " +
                     count(table->groups(), "group") + ", " + count(table->members, "member");
  f.note("membership files", line);
  if (table->unreadable != 0)
    f.warn("membership files",
           std::string(msg::kPrefix) + count(table->unreadable, "membership file") +
               " could not be read (a link that may not be followed, no permission, a FIFO or a "
               "device), the first " +
               shown(paths.usersdir + "/" + std::to_string(table->firstunreadable) + "/group.dat") +
               ": those users are in no group");
}

// Step 5's text: each report lists the best `lines` groups.
void reportstep(const Paths& paths, const RunState& rs, Plan* plan, Findings& f) {
  const std::size_t rows = rs.options.rows();
  for (const grouprec& g : rs.table.gt) {
    const std::string_view name = nameof(g);
    if (std::any_of(name.begin(), name.end(), [](char c) { return c > 0 && (c < 32 || c == 127); }))
      f.note("group table", "the name " + shown(name) + " of group " + std::to_string(g.num) +
                                " holds control bytes: a report row shows them as \"?\" (colours "
                                "apart), the group table as they are");
  }
  const std::vector<std::uint32_t> toppers = maketoplist(rs.table.gt, rows);
  for (const std::string& cut : cutfigures(rs.templates, rs.table, toppers, false))
    f.note("report", cut);
  plan->alltime = composereport(rs.templates, rs.table, toppers, false);
  if (!paths.weekrep) return;
  const std::vector<std::uint32_t> wtoppers = makeweektoplist(rs.table.gt, rows);
  for (const std::string& cut : cutfigures(rs.templates, rs.table, wtoppers, true))
    f.note("report", cut);
  plan->weekly = composereport(rs.templates, rs.table, wtoppers, true);
  plan->weeklyheader = rs.templates.Header;
  stripansi(plan->weeklyheader);
  plan->command = mkmsg(rs.templates.Msgline, *paths.weekrep + ".txt", *paths.weekrep + ".gfx");
}

}  // namespace

bool makeplan(const Paths& paths, const PlanSetup& setup, RunState* rs, Findings& f, Plan* plan) {
  *plan = Plan{};
  plan->today = setup.today;
  if (!templatesstep(paths, &rs->templates, f)) return false;
  std::unique_ptr<MembershipScan> scan;
  int usersdirerr = 0;
  if (!userstep(paths, setup, &rs->userbase, &scan, &usersdirerr, f)) return false;
  if (!weekstep(paths, rs->userbase, plan, &rs->week, f)) return false;
  groupstep(paths, scan.get(), *rs, usersdirerr, &rs->table, f);
  scan.reset();
  // The week's amounts are in the table now: their memory goes to the new
  // base, which may have to be journaled.
  std::vector<weekrec>().swap(rs->week.wb);
  reportstep(paths, *rs, plan, f);
  return true;
}

}  // namespace clanrank
