// --check and the run agree: for each trouble in one table, --check runs
// first and the real binary second, on the same installation, and what
// --check foresaw is what the run did. The statuses are the same; every file
// --check names was created, replaced or written in place as it said (or
// left as it was, when it said "Can't ..."); every "Can't ..." line it
// printed is on the run's standard error, and the run prints no other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "fixtures.h"
#include "testutil.h"

namespace {

using testutil::Install;

const char* kWednesday = "2026-12-23 12:00:00";
using testutil::kNextMonday;
using testutil::withroot;
const char* kReports[] = {"out/all.gfx", "out/all.txt", "out/week.gfx", "out/week.txt"};

// The board, two of its users in one group, and last run's reports in out/.
void lastrun(Install& in) {
  testutil::board(in, "elite\n", "MSGCOM 'true'\n");
  for (const char* report : kReports) testutil::writefile(in.path(report), "last run's\n");
}

std::vector<std::string> runargs(const Install& in) {
  return {"-o", in.path("out/all"), "-w", in.path("out/week")};
}

// What a row leaves held or frozen until it is done.
struct Holds {
  std::vector<int> fds;
  std::vector<std::string> frozen;
  ~Holds() {
    for (int fd : fds) ::close(fd);
    for (const std::string& path : frozen) (void)testutil::thaw(path);
  }
};

// What --check says of one file.
struct Foreseen {
  std::string line;     // as printed
  std::string message;  // a "Can't ..." line without its subject
  std::string path;
  std::string method;  // "created", "replaced", "written in place" or "" for "Can't ..."
};

const char* kSubjects[] = {"group table: ", "report: ", "week base: ", "new week: "};
const char* kMethods[] = {"created", "replaced", "written in place"};

// The path a "Can't ..." line is about: the one between its message and
// the reason, or the group table for the message that names none.
std::string cantpath(const std::string& rest, const Install& in) {
  if (rest.rfind("Can't generate clanrank!: ", 0) == 0) return in.path("data/clanrank.dat");
  const std::string_view messages[] = {"Can't write report ", "Can't create weekly report ",
                                       "Can't write weekbase "};
  for (std::string_view m : messages)
    if (rest.rfind(m, 0) == 0) return rest.substr(m.size(), rest.rfind(": ") - m.size());
  return "";
}

// Every write --check foresaw, in its order.
std::vector<Foreseen> foreseen(const std::string& out, const Install& in) {
  std::vector<Foreseen> all;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    for (std::string_view subject : kSubjects) {
      if (line.rfind(subject, 0) != 0) continue;
      const std::string rest = line.substr(subject.size());
      if (rest.rfind("Can't ", 0) == 0) {
        all.push_back({line, rest, cantpath(rest, in), ""});
        continue;
      }
      for (std::string method : kMethods) {
        const std::string tail = ": " + method;
        if (rest.size() > tail.size() && rest.ends_with(tail))
          all.push_back({line, "", rest.substr(0, rest.size() - tail.size()), method});
      }
    }
  }
  return all;
}

// A file as the run finds it and leaves it, through its links.
struct FileState {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string bytes;  // a regular file's
};

FileState stateof(const std::string& path) {
  FileState s;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  if (S_ISREG(st.st_mode)) s.bytes = testutil::readfile(path);
  return s;
}

// Whether the file went from `was` to `now` as `method` says; "" when so.
std::string happened(const std::string& method, const FileState& was, const FileState& now) {
  const bool same = was.exists && now.exists && was.dev == now.dev && was.ino == now.ino;
  const bool changed = now.exists && now.bytes != was.bytes;
  if (method == "created" && (was.exists || !now.exists)) return "not created";
  if (method == "replaced" && (!was.exists || same || !changed)) return "not replaced";
  if (method == "written in place" && (!same || !changed)) return "not written in place";
  if (method.empty() && (was.exists != now.exists || (was.exists && (!same || changed))))
    return "changed";
  return "";
}

// Whether `message` is a line of `err`, as the run prints it: its own
// messages with the "clanrank: " that --check leaves out, the group table's
// as it has always been, bare.
bool said(const std::string& err, const std::string& message) {
  if (message.empty()) return false;
  return ("\n" + err).find("\n" + message + "\n") != std::string::npos ||
         err.find("clanrank: " + message + "\n") != std::string::npos;
}

enum class Who { root, nobody };

struct Trouble {
  const char* what;
  std::string (*make)(Install&, Holds&);
  std::string shows;  // a line --check prints when the trouble bites; '@' the root
  Who who = Who::root;
  const char* when = kWednesday;
  bool ownmounts = false;              // it mounts a file system, in a mount namespace of its own
  std::vector<std::string> args = {};  // after the usual ones; '@' the root
  // Files a run that is refused before it writes must leave as they were.
  std::vector<std::string> untouched = {};
};

// Runs --check, then the run, as the row says: "" when they agree and the
// row's trouble showed, else every disagreement with what both printed.
std::string compare(const Install& in, const Trouble& t, bool asnobody) {
  std::vector<std::string> args = runargs(in);
  for (const std::string& a : t.args) args.push_back(withroot(a, in.root()));
  std::vector<std::string> checkargs = args;
  checkargs.insert(checkargs.begin(), "--check");
  const testutil::Result check = testutil::runbinary(checkargs, in.root(), t.when, asnobody);
  const std::vector<Foreseen> writes = foreseen(check.out, in);
  std::map<std::string, FileState> before;
  for (const Foreseen& w : writes) before[w.path] = stateof(w.path);
  for (const std::string& path : t.untouched) before[path] = stateof(withroot(path, in.root()));
  const testutil::Result run = testutil::runbinary(args, in.root(), t.when, asnobody);

  std::string wrong;
  if (check.out.find(withroot(t.shows, in.root()) + "\n") == std::string::npos)
    wrong += "the trouble did not bite: no \"" + t.shows + "\"\n";
  if (check.status != run.status || check.status < 0 || check.status > 1)
    wrong += "check's status " + std::to_string(check.status) + ", the run's " +
             std::to_string(run.status) + "\n";
  for (const std::string& path : t.untouched)
    if (!happened("", before[path], stateof(withroot(path, in.root()))).empty())
      wrong += path + " changed\n";
  for (const Foreseen& w : writes) {
    if (std::string how = happened(w.method, before[w.path], stateof(w.path)); !how.empty())
      wrong += "\"" + w.line + "\", but the file was " + how + "\n";
    if (w.method.empty() && !said(run.err, w.message))
      wrong += "\"" + w.line + "\" is not on the run's stderr\n";
  }
  std::istringstream err(run.err);
  for (std::string line; std::getline(err, line);) {
    const std::string bare = line.rfind("clanrank: ", 0) == 0 ? line.substr(10) : line;
    if (cantpath(bare, in).empty()) continue;  // not about a file the run writes
    bool foreseen = false;
    for (const Foreseen& w : writes) foreseen = foreseen || said(line + "\n", w.message);
    if (!foreseen) wrong += "the run printed \"" + line + "\", which --check did not\n";
  }
  if (wrong.empty()) return "";
  return wrong + "--- check (status " + std::to_string(check.status) + "):\n" + check.out +
         "--- run's stderr (status " + std::to_string(run.status) + "):\n" + run.err;
}

// Fills the file system `dir` is on to the last block.
void fillup(const std::string& dir) {
  int filler = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const std::string block(4096, 'f');
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  ::close(filler);
}

// A small tmpfs over `dir` holding what was there; false when this machine
// lets the suite mount nothing.
bool tmpfsover(const std::string& dir) {
  std::map<std::string, std::string> kept;
  for (const std::string& name : testutil::listdir(dir))
    kept[name] = testutil::readfile(dir + "/" + name);
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=128k,mode=0755") != 0) return false;
  for (const auto& [name, bytes] : kept) testutil::writefile(dir + "/" + name, bytes);
  return true;
}

// The group table kept outside data/, through a link there: only the
// journals of in-place writes still need data/.
void tableoutside(Install& in) {
  testutil::makedirs(in.path("tables"));
  ::symlink("../tables/clanrank.dat", in.path("data/clanrank.dat").c_str());
}

bool shell(const std::string& command) {
  return testutil::shell(command).status == 0;
}

// The troubles, each made on a board in good shape: "" or "skip: why".

std::string busytarget(Install& in, Holds& h) {
  const std::string temp = in.path("out/.clanrank-0123456789abcdef.tmp");
  h.fds.push_back(::open(temp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  return ::flock(h.fds.back(), LOCK_EX) == 0 ? "" : "flock failed";
}

std::string frozenweekly(Install& in, Holds& h) {
  if (testutil::freeze(in.path("out/week.gfx"), testutil::Frozen::kImmutable) != 0)
    return "skip: no immutable files here";
  h.frozen.push_back(in.path("out/week.gfx"));
  return "";
}

std::string withacl(Install& in, Holds&) {
  return shell("setfacl -m u:65534:r '" + in.path("out/all.gfx") + "'") ? "" : "setfacl failed";
}

std::string hardlinked(Install& in, Holds&) {
  return ::link(in.path("out/all.txt").c_str(), in.path("all.txt").c_str()) == 0 ? ""
                                                                                 : "link failed";
}

std::string fifo(Install& in, Holds&) {
  ::unlink(in.path("out/all.txt").c_str());
  return ::mkfifo(in.path("out/all.txt").c_str(), 0644) == 0 ? "" : "mkfifo failed";
}

std::string noreportdir(Install& in, Holds&) {
  return testutil::removetree(in.path("out")).ok() ? "" : "removal failed";
}

std::string rootsreports(Install& in, Holds&) {
  testutil::chownall(in.path("out"), 0, 0);
  testutil::chmodpath(in.path("out"), 0555);
  return "";
}

std::string fullreportfs(Install& in, Holds&) {
  if (!tmpfsover(in.path("out"))) return "skip: mounting a tmpfs is not allowed here";
  fillup(in.path("out"));
  return "";
}

std::string basewithoutjournal(Install& in, Holds&) {
  tableoutside(in);
  ::link(in.path("data/clanrank.week").c_str(), in.path("week.link").c_str());
  // The links just made are root's: the board's owner gets them too.
  testutil::chownall(in.root(), testutil::kNobody, testutil::kNogroup);
  testutil::chmodpath(in.path("data"), 0555);
  return "";
}

std::string noroomforjournal(Install& in, Holds&) {
  if (!tmpfsover(in.path("data"))) return "skip: mounting a tmpfs is not allowed here";
  tableoutside(in);
  ::link(in.path("out/all.gfx").c_str(), in.path("all.gfx").c_str());
  fillup(in.path("data"));
  return "";
}

std::string keptweek(Install& in, Holds&) {
  testutil::makedirs(in.path("data/weeks"));
  const std::int32_t first = testutil::day("2026-12-14");
  testutil::writefile(in.path("data/weeks/2026-12-14"),
                      testutil::keptweekbytes(first, first + 6, first + 7, {}));
  return "";
}

std::string reportintouserbase(Install& in, Holds&) {
  ::unlink(in.path("out/all.txt").c_str());
  return ::symlink("../data/userbase.dat", in.path("out/all.txt").c_str()) == 0 ? ""
                                                                                : "symlink failed";
}

std::string weeklyintotable(Install& in, Holds&) {
  ::unlink(in.path("out/week.gfx").c_str());
  return ::symlink("../data/clanrank.dat", in.path("out/week.gfx").c_str()) == 0 ? ""
                                                                                 : "symlink failed";
}

std::string readonlyreport(Install& in, Holds&) {
  testutil::chmodpath(in.path("out/all.gfx"), 0444);
  return "";
}

std::string readonlytable(Install& in, Holds&) {
  testutil::writefile(in.path("data/clanrank.dat"), "last run's");
  testutil::chownall(in.path("data/clanrank.dat"), testutil::kNobody, testutil::kNogroup);
  testutil::chmodpath(in.path("data/clanrank.dat"), 0444);
  return "";
}

std::string nothing(Install&, Holds&) {
  return "";
}

TEST(Parity, CheckForeseesWhatTheRunDoes) {
  const std::vector<std::string> records = {"@/data/userbase.dat", "@/data/clanrank.week",
                                            "@/configs/bx-clanrank.cfg", "@/data/clanrank.dat",
                                            "@/out/all.gfx"};
  const Trouble troubles[] = {
      {.what = "a report's temporary file held by another run",
       .make = busytarget,
       .shows = "report: @/out/all.gfx: replaced"},
      {.what = "a frozen weekly report",
       .make = frozenweekly,
       .shows = "report: Can't create weekly report @/out/week.gfx: Operation not permitted"},
      {.what = "a report with an access list",
       .make = withacl,
       .shows = "report: @/out/all.gfx: written in place",
       .who = Who::nobody},
      {.what = "a hard-linked report",
       .make = hardlinked,
       .shows = "report: @/out/all.txt: written in place"},
      {.what = "a FIFO for a report",
       .make = fifo,
       .shows = "report: Can't write report @/out/all.txt: No such device or address"},
      {.what = "no report directory",
       .make = noreportdir,
       .shows = "report: Can't write report @/out/all.gfx: No such file or directory"},
      {.what = "root's report in root's read-only directory",
       .make = rootsreports,
       .shows = "report: Can't write report @/out/all.gfx: Permission denied",
       .who = Who::nobody},
      {.what = "a full file system for the reports",
       .make = fullreportfs,
       .shows = "report: Can't write report @/out/all.gfx: No space left on device",
       .ownmounts = true},
      {.what = "a hard-linked week base at the week's end, and no journal in data/",
       .make = basewithoutjournal,
       .shows = "new week: Can't write weekbase @/data/clanrank.week: Permission denied",
       .who = Who::nobody,
       .when = kNextMonday},
      {.what = "no room in data/ for the journal of a hard-linked report",
       .make = noroomforjournal,
       .shows = "report: Can't write report @/out/all.gfx: No space left on device",
       .ownmounts = true},
      // A file's mode is its owner's word: one the run's account may not
      // write is not replaced behind it either.
      {.what = "the board's own report made read-only",
       .make = readonlyreport,
       .shows = "report: Can't write report @/out/all.gfx: Permission denied",
       .who = Who::nobody},
      {.what = "a report of root's made read-only, for a run that stays root",
       .make = readonlyreport,
       .shows = "report: Can't write report @/out/all.gfx: Permission denied"},
      {.what = "the board's own group table made read-only",
       .make = readonlytable,
       .shows = "group table: Can't generate clanrank!: Permission denied",
       .who = Who::nobody},
      // Two effects of the plan on one file: refused before any write.
      {.what = "--json naming the user base",
       .make = nothing,
       .shows = "json: The JSON document would overwrite the user base: @/data/userbase.dat",
       .args = {"--json", "@/data/userbase.dat"},
       .untouched = records},
      {.what = "--json naming the week base",
       .make = nothing,
       .shows = "json: The JSON document would overwrite the week base: @/data/clanrank.week",
       .args = {"--json", "@/data/clanrank.week"},
       .untouched = records},
      {.what = "--json naming the configuration",
       .make = nothing,
       .shows =
           "json: The JSON document would overwrite the configuration: @/configs/bx-clanrank.cfg",
       .args = {"--json", "@/configs/bx-clanrank.cfg"},
       .untouched = records},
      {.what = "--json naming a report",
       .make = nothing,
       .shows = "json: The JSON document would overwrite the all-time report: @/out/all.gfx",
       .args = {"--json", "@/out/all.gfx"},
       .untouched = records},
      {.what = "--json naming a kept week",
       .make = keptweek,
       .shows = "json: The JSON document would overwrite the kept week: @/data/weeks/2026-12-14",
       .args = {"--json", "@/data/weeks/2026-12-14"},
       .untouched = {"@/data/weeks/2026-12-14", "@/data/clanrank.dat"}},
      // data/weeks/ is made by the week's end itself: the new kept week's
      // file must be known however the JSON document's path spells it.
      {.what = "--json naming the new kept week through ./ before data/weeks/ is made",
       .make = nothing,
       .shows = "json: The JSON document would overwrite the kept week: @/data/weeks/2026-12-21",
       .when = kNextMonday,
       .args = {"--json", "@/data/./weeks/2026-12-21"},
       .untouched = {"@/data/clanrank.week", "@/data/clanrank.dat", "@/data/weeks"}},
      {.what = "--json naming the new kept week through weeks/.. before data/weeks/ is made",
       .make = nothing,
       .shows = "json: The JSON document would overwrite the kept week: @/data/weeks/2026-12-21",
       .when = kNextMonday,
       .args = {"--json", "@/data/weeks/../weeks//2026-12-21"},
       .untouched = {"@/data/clanrank.week", "@/data/clanrank.dat", "@/data/weeks"}},
      {.what = "--json naming data/weeks/ itself before the week's end makes it",
       .make = nothing,
       .shows = "json: The JSON document would overwrite the directory of kept weeks: "
                "@/data/weeks",
       .when = kNextMonday,
       .args = {"--json", "@/data/weeks/"},
       .untouched = {"@/data/clanrank.week", "@/data/clanrank.dat", "@/data/weeks"}},
      {.what = "a report linked to the user base",
       .make = reportintouserbase,
       .shows = "report: The all-time report would overwrite the user base: @/data/userbase.dat",
       .untouched = records},
      {.what = "a weekly report linked to the group table",
       .make = weeklyintotable,
       .shows = "report: The weekly report would overwrite the group table: @/data/clanrank.dat",
       .untouched = records},
  };
  for (const Trouble& t : troubles) {
    SCOPED_TRACE(t.what);
    Install in;
    Holds holds;
    lastrun(in);
    const bool asnobody = t.who == Who::nobody;
    if (asnobody) {
      testutil::chownall(in.root(), testutil::kNobody, testutil::kNogroup);
      testutil::chmodpath(in.root(), 0755);
    }
    // What the row found; written by a child when the row mounts a file
    // system of its own.
    testutil::TempDir notes;
    auto row = [&] {
      std::string made = t.make(in, holds);
      testutil::writefile(notes / "found", made.empty() ? compare(in, t, asnobody) : made);
      return true;
    };
    if (t.ownmounts) {
      std::string outcome = testutil::inownmounts(row);
      if (outcome.rfind("skip", 0) == 0) {
        std::printf("[  SKIPPED ] %s: %s\n", t.what, outcome.c_str());
        continue;
      }
      ASSERT_EQ(outcome, "");
    } else {
      row();
    }
    const std::string found = testutil::readfile(notes / "found");
    if (found.rfind("skip", 0) == 0) {
      std::printf("[  SKIPPED ] %s: %s\n", t.what, found.c_str());
      continue;
    }
    EXPECT_EQ(found, "");
  }
}

}  // namespace
