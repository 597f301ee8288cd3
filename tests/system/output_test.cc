// Whole runs in-process on temporary installations, with the day pinned:
// what the report files hold (rows up to the limit, the footers' totals),
// which -o/-w pairs are accepted, the modes new files get, and the week's
// end at its edges. Every expected figure is worked out by hand here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fixtures.h"
#include "inprocess.h"
#include "testutil.h"

namespace {

using testutil::Install;
using testutil::Result;
using testutil::User;

const std::int32_t kMonday = testutil::day("2026-12-21");
const std::int32_t kWednesday = kMonday + 2;
using testutil::kNextMondayDay;
using testutil::le32;

// Templates that show every figure plainly, one row a line.
const std::string kPlain =
    "HEADER 'H\n'\n"
    "LINE '%ld %s %s %s %s\n'\n"
    "FOOTER 'ul %s dl %s groups %s ulf %s dlf %s members %s\n'\n";

std::vector<std::string> bothreports(const Install& in) {
  return {"-o", in.path("all"), "-w", in.path("week")};
}

// 120 groups of one user each. All-time group g has 2000 - g bytes, so g0
// leads; this week it gained g + 1, so g119 leads.
void rankable(Install& in) {
  std::vector<User> users, base;
  for (std::uint32_t g = 0; g < 120; ++g) {
    users.push_back({.ulbytes = 2000 - g, .stamp = g + 1});
    base.push_back({.ulbytes = 2000 - g - (g + 1), .stamp = g + 1});
    in.group(static_cast<int>(g), "g" + std::to_string(g) + "\n");
  }
  in.users(users);
  in.weekbase(kMonday, base);
  in.config("HEADER 'H\n'\nLINE '%ld %s\n'\nFOOTER 'F\n'\n");
}

TEST(Output, BothReportsShowAsManyRowsAsTheLimitSays) {
  Install in;
  rankable(in);
  const struct {
    std::vector<std::string> limit;
    int rows;
  } cases[] = {
      {{"-l", "1"}, 1},     {{"-l", "2"}, 2}, {{"-l", "15"}, 15}, {{"-l", "99"}, 99},
      {{"-l", "100"}, 100}, {{}, 15},         {{"-l", "-1"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit.empty() ? "no -l" : c.limit[1]);
    std::vector<std::string> args = c.limit;
    for (const std::string& a : bothreports(in)) args.push_back(a);
    Result r = testutil::runinprocess(args, in.root(), kWednesday);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string all = "H\n", week = "H\n";
    for (int rank = 1; rank <= c.rows; ++rank) {
      all += std::to_string(rank) + " g" + std::to_string(rank - 1) + "\n";
      week += std::to_string(rank) + " g" + std::to_string(120 - rank) + "\n";
    }
    all += "F\n";
    week += "F\n";
    EXPECT_EQ(in.read("all.gfx"), all);
    EXPECT_EQ(in.read("all.txt"), all);
    EXPECT_EQ(in.read("week.gfx"), week);
    EXPECT_EQ(in.read("week.txt"), week);
  }
}

// Every counter of every user differs from every other, and the week's
// amounts differ from the counters, so each footer figure has one source.
TEST(Output, FootersCarryTheTotalsOfEveryUser) {
  Install in;
  in.users({{.ulbytes = 5000000, .dlbytes = 700000, .ulfiles = 50, .dlfiles = 9, .stamp = 1},
            {.ulbytes = 3000000, .dlbytes = 20000, .ulfiles = 30, .dlfiles = 4, .stamp = 2},
            {.ulbytes = 1000, .dlbytes = 999, .ulfiles = 7, .dlfiles = 3, .stamp = 3},
            {.ulbytes = 400, .dlbytes = 300, .ulfiles = 2, .dlfiles = 1, .stamp = 9}});
  // This week: user 0 +1.000.000 +600.000 +10 +1; user 1 +10.000, 0 (its
  // downloads went down), +20, +5 (wrapped); user 2 0 +999 0 +3; user 3's
  // slot holds another account now, so all of 400 300 2 1 count.
  in.weekbase(kMonday,
              {{.ulbytes = 4000000, .dlbytes = 100000, .ulfiles = 40, .dlfiles = 8, .stamp = 1},
               {.ulbytes = 2990000, .dlbytes = 25000, .ulfiles = 10, .dlfiles = 65535, .stamp = 2},
               {.ulbytes = 1000, .ulfiles = 7, .stamp = 3},
               {.ulbytes = 1, .dlbytes = 1, .ulfiles = 1, .dlfiles = 1, .stamp = 4}});
  in.group(0, "A\n");
  in.group(1, "B\n");
  in.group(3, "a\n");  // user 2 is in no group
  in.config(kPlain);
  Result r = testutil::runinprocess(bothreports(in), in.root(), kWednesday);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(in.read("all.txt"),
            "H\n1 A 2 52 5.000.400\n2 B 1 30 3.000.000\n"
            "ul 8.001.400 dl 721.299 groups 2 ulf 89 dlf 17 members 3\n");
  EXPECT_EQ(in.read("week.txt"),
            "H\n1 A 2 12 1.000.400\n2 B 1 20 10.000\n"
            "ul 1.010.400 dl 601.299 groups 2 ulf 32 dlf 10 members 3\n");

  // The same week under the built-in footer, as callers see it.
  in.config("");
  r = testutil::runinprocess(bothreports(in), in.root(), kWednesday);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string footer =
      std::string(79, '-') + "\n" +
      "Uploaded Bytes:      1.010.400 Downloaded Bytes:        601.299 Groups :      2\n"
      "Uploaded Files:             32 Downloaded Files:             10 Members:      3\n";
  const std::string week = in.read("week.txt");
  ASSERT_GE(week.size(), footer.size());
  EXPECT_EQ(week.substr(week.size() - footer.size()), footer);
}

// 66,000 users with 65,535 files up and 65,534 down each: 4.325.310.000 and
// 4.325.244.000 in all, past the 4.294.967.295 that 32 bits hold.
TEST(Output, FileTotalsPastThirtyTwoBits) {
  Install in;
  const std::size_t users = 66000;
  const std::string rec = testutil::userbytes({.ulbytes = 1, .ulfiles = 65535, .dlfiles = 65534});
  std::string ub;
  ub.reserve(users * rec.size());
  for (std::size_t n = 0; n < users; ++n) ub += rec;
  testutil::writefile(in.path("data/userbase.dat"), ub);
  testutil::makedirs(in.path("users/0"));  // the board's users/ is no empty mount point
  // Every counter was zero on Monday: the week's amounts are the counters.
  const std::string zero = testutil::weekbytes({});
  std::string wb = le32(kMonday);
  for (std::size_t n = 0; n < users; ++n) wb += zero;
  testutil::writefile(in.path("data/clanrank.week"), wb);
  in.config(kPlain);
  Result r = testutil::runinprocess(bothreports(in), in.root(), kWednesday);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report =
      "H\nul 66.000 dl 0 groups 0 ulf 4.325.310.000 dlf 4.325.244.000 members 0\n";
  EXPECT_EQ(in.read("all.txt"), report);
  EXPECT_EQ(in.read("week.txt"), report);
}

// Two users of a board whose users/ `breakit` then takes away.
template <class Break>
void twousers(Install& in, Break breakit) {
  in.users({{.ulbytes = 10, .dlbytes = 1, .ulfiles = 2, .dlfiles = 3, .stamp = 1},
            {.ulbytes = 20, .dlbytes = 2, .ulfiles = 4, .dlfiles = 5, .stamp = 2}});
  in.weekbase(kMonday, {{.stamp = 1}, {.stamp = 2}});
  breakit();
}

void rmdir(const Install& in, const char* dir) {
  ASSERT_TRUE(testutil::removetree(in.path(dir)).ok());
}

TEST(Output, InstallationsWithoutMembersOrUsers) {
  const struct {
    const char* what;
    void (*setup)(Install&);
    std::string report;   // all-time and weekly alike
    const char* warning;  // what the run says on standard error, after "Can't open " and the root
    const char* said = nullptr;  // ... or after "clanrank: " and the root
  } cases[] = {
      {"no users directory", [](Install& in) { twousers(in, [&] { rmdir(in, "users"); }); }, "",
       "/users, where the membership files of 2 users are (a missing mount or a mistake): "
       "nothing is written: No such file or directory\n"},
      {"users/ a file",
       [](Install& in) {
         twousers(in, [&] {
           rmdir(in, "users");
           testutil::writefile(in.path("users"), "");
         });
       },
       "",
       "/users, where the membership files of 2 users are (a missing mount or a mistake): "
       "nothing is written: Not a directory\n"},
      // Empty, it may be a mount point without its mount, or a board that
      // makes its users' directories as they need them: the week's end
      // says so (warnings_test.cc), mid-week the run goes on.
      {"users/ empty",
       [](Install& in) {
         twousers(in, [&] {
           rmdir(in, "users");
           testutil::makedirs(in.path("users"));
         });
       },
       "H\nul 30 dl 3 groups 0 ulf 6 dlf 8 members 0\n", nullptr},
      {"users/ of directories without membership files: nobody is in a group",
       [](Install& in) {
         twousers(in, [&] {
           rmdir(in, "users");
           testutil::makedirs(in.path("users/0"));
           testutil::makedirs(in.path("users/1"));
         });
       },
       "H\nul 30 dl 3 groups 0 ulf 6 dlf 8 members 0\n", nullptr},
      {"empty user base", [](Install& in) { in.users({}); },
       "H\nul 0 dl 0 groups 0 ulf 0 dlf 0 members 0\n", nullptr},
      {"empty user base, no users directory",
       [](Install& in) {
         in.users({});
         rmdir(in, "users");
       },
       "H\nul 0 dl 0 groups 0 ulf 0 dlf 0 members 0\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Install in;
    in.config(kPlain);
    c.setup(in);
    Result r = testutil::runinprocess(bothreports(in), in.root(), kWednesday);
    // A users/ that is missing while there are users is a missing mount or
    // a mistake: the run stops before it writes anything, or the week would
    // be posted and kept without its groups.
    const bool stops = c.report.empty();
    ASSERT_EQ(r.status, stops ? 1 : 0) << r.err;
    EXPECT_EQ(r.err, c.warning ? "clanrank: Can't open " + in.root() + c.warning
                     : c.said  ? "clanrank: " + in.root() + c.said
                               : "");
    if (stops) {
      EXPECT_FALSE(testutil::exists(in.path("all.txt")));
      EXPECT_FALSE(testutil::exists(in.path("data/clanrank.dat")));
      continue;
    }
    EXPECT_EQ(in.read("all.txt"), c.report);
    EXPECT_EQ(in.read("week.txt"), c.report);
    EXPECT_EQ(in.read("data/clanrank.dat"), "");
  }
}

// Two users with a base dated `baseday`: this week Elite gained 4.000 bytes
// and Solo 200. `msgcom` may name the installation's root as "@".
void twousers(Install& in, std::int32_t baseday, std::string msgcom) {
  in.users({{.ulbytes = 5000, .stamp = 1}, {.ulbytes = 300, .stamp = 2}});
  in.weekbase(baseday, {{.ulbytes = 1000, .stamp = 1}, {.ulbytes = 100, .stamp = 2}});
  in.group(0, "Elite\n");
  in.group(1, "Solo\n");
  for (std::size_t at; (at = msgcom.find('@')) != std::string::npos;)
    msgcom.replace(at, 1, in.root());
  in.config(kPlain + "MSGCOM '" + msgcom + "'\n");
}

const std::string kAllTime =
    "H\n1 Elite 1 0 5.000\n2 Solo 1 0 300\nul 5.300 dl 0 groups 2 ulf 0 dlf 0 members 2\n";
const std::string kThisWeek =
    "H\n1 Elite 1 0 4.000\n2 Solo 1 0 200\nul 4.200 dl 0 groups 2 ulf 0 dlf 0 members 2\n";

TEST(Output, WeekEndAtItsEdges) {
  const struct {
    const char* what;
    std::int32_t baseday;
    std::int32_t today;
    const char* msgcom;
    bool rolls;   // a new base dated today
    bool ran;     // the command left @/ran
    bool copies;  // the command copied the weekly text report to @/copy
  } cases[] = {
      {"failing command", kMonday, kNextMondayDay, "touch @/ran && exit 3", true, true, false},
      {"command that does not exist", kMonday, kNextMondayDay, "@/no-such-command", true, false,
       false},
      {"command reads the finished week", kMonday, kNextMondayDay, "cp %t @/copy", true, false,
       true},
      {"base dated in the future", kNextMondayDay + 7, kWednesday, "touch @/ran", false, false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Install in;
    twousers(in, c.baseday, c.msgcom);
    const std::string oldbase = in.read("data/clanrank.week");
    Result r = testutil::runinprocess(bothreports(in), in.root(), c.today);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(in.read("week.txt"), kThisWeek);
    EXPECT_EQ(testutil::exists(in.path("ran")), c.ran);
    EXPECT_EQ(testutil::exists(in.path("copy")), c.copies);
    if (c.copies) {
      EXPECT_EQ(in.read("copy"), kThisWeek);
    }
    const std::string newbase = le32(c.today) + testutil::weekbytes({.ulbytes = 5000, .stamp = 1}) +
                                testutil::weekbytes({.ulbytes = 300, .stamp = 2});
    EXPECT_EQ(in.read("data/clanrank.week"), c.rolls ? newbase : oldbase);
  }
}

// The refusal guards the all-time files only: the same name in another
// directory is another file.
TEST(Output, WeeklyReportsApartFromTheAllTimeOnes) {
  const struct {
    const char* output;
    const char* weekrep;
    bool accepted;
  } cases[] = {
      {"a/groups", "b/groups", true},        {"a/groups", "a/weekgroups", true},
      {"a/groups", "a/./groups", false},     {"a/groups", "b/../a/groups", false},
      {"a/groups", "linktoa/groups", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + c.weekrep);
    Install in;
    twousers(in, kMonday, "");
    testutil::makedirs(in.path("a"));
    testutil::makedirs(in.path("b"));
    ASSERT_EQ(::symlink("a", in.path("linktoa").c_str()), 0);
    const std::vector<std::string> args = {"-o", in.path(c.output), "-w", in.path(c.weekrep)};
    // Once with no report there yet, once over the all-time reports.
    for (const char* pass : {"new files", "existing files"}) {
      SCOPED_TRACE(pass);
      Result r = testutil::runinprocess(args, in.root(), kWednesday);
      if (c.accepted) {
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(in.read(std::string(c.output) + ".txt"), kAllTime);
        EXPECT_EQ(in.read(std::string(c.weekrep) + ".txt"), kThisWeek);
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "clanrank: The weekly report would overwrite the all-time report: " +
                             in.path(c.output) + ".gfx\n");
      }
      ASSERT_EQ(testutil::runinprocess({"-o", in.path(c.output)}, in.root(), kWednesday).status, 0);
    }
  }
}

// Sets the umask for one scope. ctest runs each test in a process of its
// own, so no other test sees it.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

// Permission bits in octal, as ls and chmod spell them.
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string modeof(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? octal(st.st_mode) : "missing";
}

// The board reads these files as a user of its own; they are made by root
// here, so reading them as nobody shows what the board meets.
bool nobodyreads(const std::vector<std::string>& paths) {
  std::string cmd = "setpriv --reuid=65534 --regid=65534 --clear-groups cat";
  for (const std::string& p : paths) cmd += " '" + p + "'";
  return testutil::shell(cmd).status == 0;
}

// A root run's new files get no group or other write bit, whatever the
// umask: the board, or its next root run, must not find them writable by
// others.
TEST(Output, NewFilesAreReadableByTheBoard) {
  const struct {
    mode_t umask;
    mode_t records;  // group table and week base
    mode_t reports;
  } cases[] = {{022, 0644, 0644}, {0, 0644, 0644}, {002, 0644, 0644}};
  for (const auto& c : cases) {
    SCOPED_TRACE("umask " + octal(c.umask));
    Install in;
    in.users({{.ulbytes = 5000, .stamp = 1}});
    in.group(0, "Elite\n");
    ASSERT_EQ(::chmod(in.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(in.path("data").c_str(), 0755), 0);
    Result r;
    {
      Umask mask(c.umask);
      r = testutil::runinprocess(bothreports(in), in.root(), kWednesday);
    }
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* record : {"data/clanrank.dat", "data/clanrank.week"})
      EXPECT_EQ(modeof(in.path(record)), octal(c.records)) << record;
    std::vector<std::string> written = {in.path("data/clanrank.dat"),
                                        in.path("data/clanrank.week")};
    for (const char* report : {"all.gfx", "all.txt", "week.gfx", "week.txt"}) {
      EXPECT_EQ(modeof(in.path(report)), octal(c.reports)) << report;
      written.push_back(in.path(report));
    }
    EXPECT_TRUE(nobodyreads(written));
  }
}

}  // namespace
