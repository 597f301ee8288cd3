/*
 * Goes through the parts of an installation in turn and reports on each, carrying on after a
 * failure so that one check shows as many problems as it can reach. What one step loads feeds
 * later ones: the users size the week's records and the group table, while the templates and the
 * result for the weekly report go to the end-of-week command. The steps share one Findings, where
 * fail decides the exit status and note leaves it alone, so choosing between them says whether a
 * real run would fail.
 */
#include "run/check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "common/fileio.h"
#include "common/replacefile.h"
#include "report/config.h"
#include "report/reports.h"
#include "report/weekcmd.h"
#include "run/identity.h"
#include "run/lock.h"
#include "run/userbase.h"
#include "stats/grouptable.h"
#include "stats/scan.h"
#include "stats/weekbase.h"

namespace clanrank {

namespace {

// Prints each finding at once and remembers whether one of them was a failure; failed_ is never
// set back.
class Findings {
 public:
  explicit Findings(std::FILE* out) : out_(out) {}
  void note(std::string_view subject, std::string_view text) {
    std::fprintf(out_, "%.*s: %.*s\n", static_cast<int>(subject.size()), subject.data(),
                 static_cast<int>(text.size()), text.data());
  }
  // A finding that makes a real run fail.
  void fail(std::string_view subject, std::string_view text) {
    failed_ = true;
    note(subject, text);
  }
  bool failed() const { return failed_; }

 private:
  std::FILE* out_;
  bool failed_ = false;
};

// "Monday 2026-12-21".
std::string dayname(std::int64_t day) {
  // Days count from 1970-01-01 in UTC: 20808 * 86400 is midnight on Monday 2026-12-21. A day that
  // gmtime_r or strftime cannot handle is shown by its number.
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

// How a run would write the file: "created", "replaced" or "written in
// place"; false, with the reason in *how, when it could not.
bool howwritten(const std::string& path, std::string* how) {
  // Read only once probe has returned true. In place is tested first, so a file written that way
  // is not reported as created or replaced.
  ReplaceFile::Method method;
  if (!ReplaceFile::probe(path, &method, how)) return false;
  *how = method == ReplaceFile::Method::inplace ? "written in place"
         : filemissing(path)                    ? "created"
                                                : "replaced";
  return true;
}

void checkidentity(Findings& f, const Paths& paths, bool startedasroot) {
  const std::string who = describeuser(::geteuid());
  if (startedasroot && ::geteuid() != 0)
    f.note("identity", "started as root; acts as " + who);
  else
    f.note("identity", "runs as " + who);
  // Only being unable to find out is a failure; a held lock merely makes a run wait.
  bool held = false;
  std::string err;
  if (!lockheld(paths.datadir, &held, &err))
    f.fail("lock", err);
  else
    f.note("lock", held ? "held by another run: a run now waits for it" : "free");
}

void checkconfig(Findings& f, const std::string& path, Templates* templates) {
  std::string err;
  ConfigKeys found{};
  if (!readtemplates(path, templates, &err, &found)) {
    f.fail("configuration", err);
    return;
  }
  std::string fromfile, builtin;
  // found[k] belongs to kConfigKeys[k]. A key is listed up to its first space, or whole when it
  // has none, as find then gives npos.
  for (std::size_t k = 0; k < found.size(); ++k) {
    std::string& list = found[k] ? fromfile : builtin;
    std::string_view key = kConfigKeys[k];
    list += (list.empty() ? "" : ", ") + std::string(key.substr(0, key.find(' ')));
  }
  f.note("configuration", path + ": from the file: " + (fromfile.empty() ? "nothing" : fromfile) +
                              "; built in: " + (builtin.empty() ? "nothing" : builtin));
}

void checkusers(Findings& f, const std::string& path, UserBase* users) {
  UserBaseFile file;
  std::string err;
  // readuserbase runs only if the file opened, and either one's reason ends up in err. On failure
  // the caller goes on with whatever users holds.
  if (!openuserbase(path, &file, &err) || !readuserbase(&file, users, &err)) {
    f.fail("user base", err);
    return;
  }
  f.note("user base", path + ": " + count(users->users(), "user"));
  if (file.trailing != 0)
    f.note("user base", count(file.trailing, "byte") + " after the last whole record, not read");
}

// A missing base is the first run's to write.
void checkmissingweek(Findings& f, const std::string& path, std::int32_t today) {
  std::string how;
  if (howwritten(path, &how))
    f.note("week base", path + ": missing; a run writes one dated " + dayname(today));
  else
    f.fail("week base", path + ": missing, and a run cannot write one: " + how);
}

// The week base as the week phase finds it; true when its week has ended.
bool checkweek(Findings& f, const std::string& path, const UserBase& users, std::int32_t today,
               WeekBase* week) {
  std::string err;
  if (!loadweekbase(path, users.ub, today, week, &err)) {
    // A missing base is not a failure by itself, so it is told apart from one that exists but
    // cannot be loaded.
    if (filemissing(path))
      checkmissingweek(f, path, today);
    else
      f.fail("week base", err);
    return false;
  }
  // The last day belongs to the week: with wbend 20808 it has ended from 20809 on.
  const bool ended = week->currdate > week->wbend;
  f.note("week base", path + ": " + dayname(week->wbstart) + " to " + dayname(week->wbend) + ", " +
                          count(week->wbusers, "user") + "; today is " + dayname(today) +
                          (ended ? ": the week has ended" : ": the week runs"));
  return ended;
}

void checkwrite(Findings& f, std::string_view subject, const std::string& path) {
  std::string how;
  if (howwritten(path, &how))
    f.note(subject, path + ": " + how);
  else
    f.fail(subject, path + ": cannot be written: " + how);
}

void checkgroups(Findings& f, const Paths& paths, const UserBase& users, const WeekBase& week,
                 unsigned threads) {
  // O_PATH gives a handle for looking names up, not for reading the directory. If the open fails
  // the check goes on with a negative dir, and the finding is a note, not a failure.
  int dir = ::open(paths.usersdir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0)
    f.note("membership files", syserror(paths.usersdir, errno) + ": nobody is in a group");
  GroupTable table;
  MembershipScan scan(dir, users.users(), runscanoptions(threads));
  // Needs one entry in week.wb per user, which runcheck sees to.
  buildgrouptable(&scan, users.ub, week.wb, &table);
  std::string line = std::to_string(table.membershipfiles) + " read, " +
                     count(table.groups(), "group") + ", " + count(table.members, "member");
  if (table.unreadable != 0)
    line += "; " + std::to_string(table.unreadable) +
            " could not be opened or read, for another reason than being missing";
  f.note("membership files", line);
  checkwrite(f, "group table", paths.grouptable);
}

// The reports, as the report phase would write them; true when the weekly
// ".gfx" could be written, which the end-of-week command needs.
bool checkreports(Findings& f, const Options& options) {
  for (const auto& base : {options.output, options.weekrep}) {
    // The ending is put straight after the base, so "/board/" gives "/board/.gfx", and a leading
    // dot hides a file.
    if (base && !base->empty() && base->back() == '/')
      f.note("report", "\"" + *base + "\" ends in \"/\": the reports are the hidden files " +
                           *base + ".gfx and " + *base + ".txt");
  }
  std::string err;
  // options.output is read without a test from here on, so it must be set; weekrep may be absent.
  if (options.weekrep && reportsoverlap(*options.output, *options.weekrep, &err))
    f.fail("report", err);
  checkwrite(f, "report", *options.output + ".gfx");
  checkwrite(f, "report", *options.output + ".txt");
  if (!options.weekrep) return false;
  // Weekly files that cannot be written cost the weekly report, not the run.
  bool gfx = true;
  for (const char* ending : {".gfx", ".txt"}) {
    const std::string path = *options.weekrep + ending;
    std::string how;
    if (howwritten(path, &how)) {
      f.note("report", path + ": " + how);
    } else {
      f.note("report", "Can't create weekly report " + path + ": " + how);
      // Only the .gfx decides the result; a .txt that cannot be written is just noted.
      if (std::strcmp(ending, ".gfx") == 0) gfx = false;
    }
  }
  return gfx;
}

void checkweekend(Findings& f, const Options& options, const Paths& paths,
                  const Templates& templates, bool weeklywritten) {
  std::string how;
  // Comes first because no command is run while the new week cannot be started, whatever the
  // reports say.
  if (!howwritten(paths.weekbase, &how)) {
    f.note("new week", "Can't write weekbase " + paths.weekbase + ": " + how +
                           "; nothing is posted until a run can start the new week");
    return;
  }
  if (!options.weekrep) {
    f.note("end-of-week command", "none: without -w no command runs");
  } else if (!weeklywritten) {
    f.note("end-of-week command", "none: the weekly .gfx report cannot be written");
  } else {
    std::string command =
        mkmsg(templates.Msgline, *options.weekrep + ".txt", *options.weekrep + ".gfx");
    f.note("end-of-week command", command.empty() ? "empty: the shell runs nothing" : command);
  }
}

}  // namespace

int runcheck(const Options& options, const Paths& paths, const CheckEnv& env, std::FILE* out) {
  Findings f(out);
  f.note("installation", paths.root);
  checkidentity(f, paths, env.startedasroot);
  Templates templates;
  checkconfig(f, paths.config, &templates);
  UserBase users;
  checkusers(f, paths.userbase, &users);
  WeekBase week;
  const bool ended = checkweek(f, paths.weekbase, users, env.today, &week);
  // When the week base was not loaded, its records may not match the users in number; default ones
  // then stand in, one per user, so the group table can still be built.
  if (week.wb.size() != users.users()) week.wb.assign(users.users(), weekrec{});
  checkgroups(f, paths, users, week, env.threads);
  const bool weeklywritten = checkreports(f, options);
  if (ended) checkweekend(f, options, paths, templates, weeklywritten);
  f.note("check", f.failed() ? "a run would fail" : "a run would succeed");
  return f.failed() ? 1 : 0;
}

}  // namespace clanrank
