// Whole runs in-process on temporary installations, with the day pinned.
#include "run/run.h"

#include <gtest/gtest.h>

#include "faults.h"
#include "fixtures.h"
#include "testutil.h"

namespace clanrank {
namespace {

using testutil::User;

// The pinned days sit around this week: the base is dated on its Monday, a run on kSunday is still
// inside it, and a run on kNextMondayDay ends it.
const std::int32_t kMonday = testutil::day("2026-12-21");
const std::int32_t kSunday = testutil::day("2026-12-27");
using testutil::kNextMondayDay;

// `root` for run(): "" runs on the installation, null with BRINDLEX unset,
// kEmptyRoot with it set to the empty text.
const char* const kEmptyRoot = "BRINDLEX set but empty";

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Pins the day, captures both streams and runs the program in this process on `in`. `faults`
// chooses the calls that FaultSys makes fail, and `counts`, when given, receives how many calls
// were made. Both captures end before it returns, since gtest allows one capture of a stream at a
// time.
Outcome run(const testutil::Install& in, std::vector<const char*> args, std::int32_t today,
            const char* root = "", const FaultPlan* faults = nullptr,
            FaultCounts* counts = nullptr) {
  testutil::pinnedday = today;
  RunState rs;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // "" is recognised by its text and becomes the installation's root, while kEmptyRoot is
  // recognised by its address and becomes "". So kEmptyRoot must itself hold some text, or the
  // first test would take it. A null root passes through unchanged.
  const char* given = root && !*root ? in.root().c_str() : root == kEmptyRoot ? "" : root;
  FaultSys sys(faults ? *faults : FaultPlan{}, counts);
  RunEnv env{.root = given, .clock = testutil::pinnedclock, .sys = &sys, .leavecwd = true};
  int status = runclanrank(args, env, &rs);
  std::string out = testing::internal::GetCapturedStdout();
  return Outcome{status, out, testing::internal::GetCapturedStderr()};
}

// Three users, two of them in one group, a base from the Monday before.
void standard(testutil::Install& in) {
  in.users({{.ulbytes = 5000, .dlbytes = 10, .ulfiles = 5, .dlfiles = 1, .stamp = 1},
            {.ulbytes = 3000, .dlbytes = 20, .ulfiles = 3, .dlfiles = 2, .stamp = 2},
            {.ulbytes = 700, .dlbytes = 30, .ulfiles = 7, .dlfiles = 3, .stamp = 3}});
  // Against these the week's bytes are 5000 - 1000 = 4000, 3000 - 3000 = 0 and 700 - 100 = 600,
  // and the week's files are 4, 0 and 6. The expected reports and table rest on these differences.
  in.weekbase(kMonday, {{.ulbytes = 1000, .ulfiles = 1, .stamp = 1},
                        {.ulbytes = 3000, .ulfiles = 3, .stamp = 2},
                        {.ulbytes = 100, .ulfiles = 1, .stamp = 3}});
  // The two spellings differ in case only and count as one group, shown under the first user's
  // spelling.
  in.group(0, "Elite\n");
  in.group(1, "elite\n");
  in.group(2, "Solo\n");
}

TEST(Run, FirstRunWritesTheWeekBase) {
  testutil::Install in;
  in.users({{.ulbytes = 10, .stamp = 7, .auxword = 9}, {.ulbytes = 20, .stamp = 8}});
  // This is the Wednesday. With no base on disk, the new one is dated on the day of the run and
  // not on that week's Monday.
  Outcome r = run(in, {"-o", in.path("all").c_str(), "-w", in.path("week").c_str()}, kSunday - 4);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(in.read("week.txt").find("01."), std::string::npos);  // nothing this week yet
  // A 4-byte day comes first, then one record per user in user base order, with the stamp and
  // auxword carried over.
  EXPECT_EQ(in.read("data/clanrank.week"),
            testutil::le(static_cast<std::uint32_t>(kSunday - 4), 4) +
                testutil::weekbytes({.ulbytes = 10, .stamp = 7, .auxword = 9}) +
                testutil::weekbytes({.ulbytes = 20, .stamp = 8}));
}

TEST(Run, WeekInProgressKeepsTheBase) {
  testutil::Install in;
  standard(in);
  const std::string base = in.read("data/clanrank.week");
  ASSERT_EQ(run(in, {"-o", in.path("all").c_str(), "-w", in.path("week").c_str()}, kSunday).status,
            0);
  EXPECT_EQ(in.read("data/clanrank.week"), base);
  std::string week = in.read("week.txt");
  // The columns are members, files and bytes of the week. Elite's 4000 bytes rank above Solo's
  // 600, though Solo has more files (6 against 4).
  EXPECT_NE(
      week.find(
          "01. Elite                                     2               4           4.000\n"),
      std::string::npos)
      << week;
  EXPECT_NE(
      week.find(
          "02. Solo                                      1               6             600\n"),
      std::string::npos);
  // Elite sums its two users: 5000 + 3000 = 8000 bytes in all, 4000 + 0 in the week, 5 + 3 = 8
  // files in all and 4 + 0 in the week.
  EXPECT_EQ(in.read("data/clanrank.dat"), testutil::groupbytes("Elite", 8000, 4000, 8, 4, 0, 2) +
                                              testutil::groupbytes("Solo", 700, 600, 7, 6, 1, 1));
}

TEST(Run, FirstRunAfterTheWeekRollsOver) {
  testutil::Install in;
  standard(in);
  // The run comes two days after the week ended, and the new base takes the day of the run, not
  // the Monday that was missed.
  ASSERT_EQ(run(in, {"-o", in.path("all").c_str()}, kNextMondayDay + 2).status, 0);
  std::string base = in.read("data/clanrank.week");
  // The size is the 4-byte day and three records of 28 bytes, 88 in all.
  ASSERT_EQ(base.size(), 4u + 3 * 28);
  EXPECT_EQ(base.substr(0, 4), testutil::le(static_cast<std::uint32_t>(kNextMondayDay + 2), 4));
  EXPECT_EQ(base.substr(4, 28),
            testutil::weekbytes(
                {.ulbytes = 5000, .dlbytes = 10, .ulfiles = 5, .dlfiles = 1, .stamp = 1}));
}

TEST(Run, Failures) {
  struct {
    const char* what;
    void (*breakit)(testutil::Install&);
    std::string message;  // "" = no message at all
  } cases[] = {
      {"user base missing",
       [](testutil::Install& in) { ::unlink(in.path("data/userbase.dat").c_str()); },
       "Can't open userbase!: No such file or directory\n"},
      {"user base a directory",
       [](testutil::Install& in) {
         ::unlink(in.path("data/userbase.dat").c_str());
         testutil::makedirs(in.path("data/userbase.dat"));
       },
       "Can't open userbase!: Is a directory\n"},
      {"data a regular file",
       [](testutil::Install& in) {
         // A failed assertion in here leaves only the lambda, so the case would still go on to its
         // run.
         ASSERT_TRUE(testutil::removetree(in.path("data")).ok());
         testutil::writefile(in.path("data"), "x");
       },
       "Can't open userbase!: Not a directory\n"},
      {"config missing",
       [](testutil::Install& in) { ::unlink(in.path("configs/bx-clanrank.cfg").c_str()); },
       "Couldn't find configfile!: No such file or directory\n"},
      {"week base a directory",
       [](testutil::Install& in) {
         ::unlink(in.path("data/clanrank.week").c_str());
         testutil::makedirs(in.path("data/clanrank.week"));
       },
       "clanrank: Can't read weekbase " + std::string("@/data/clanrank.week") +
           ": Is a directory\n"},
      {"group table a directory",
       [](testutil::Install& in) { testutil::makedirs(in.path("data/clanrank.dat")); },
       "Can't generate clanrank!: Is a directory\n"},
  };
  // Each case breaks an installation of its own, so no damage carries over. The missing all.gfx
  // shows that the run stopped before its reports.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::Install in;
    standard(in);
    c.breakit(in);
    Outcome r = run(in, {"-o", in.path("all").c_str()}, kSunday);
    std::string want = c.message;
    // '@' stands for the root, whose path is known only once the installation exists. Only the
    // first one is replaced.
    if (std::size_t at = want.find('@'); at != std::string::npos) want.replace(at, 1, in.root());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, want);
    EXPECT_FALSE(testutil::exists(in.path("all.gfx")));
  }
}

TEST(Run, RootUnsetOrEmptyAndHelp) {
  testutil::Install in;
  const std::string nofile = "Couldn't find configfile!: No such file or directory\n";
  Outcome r = run(in, {"-o", "x"}, kSunday, nullptr);
  EXPECT_EQ(r.status, 1);
  // The configuration's message comes first and the reason about the variable follows it. The next
  // run differs in the reason alone.
  EXPECT_EQ(r.err, nofile + "clanrank: BRINDLEX is not set\n");
  r = run(in, {"-o", "x"}, kSunday, kEmptyRoot);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, nofile + "clanrank: BRINDLEX is empty\n");
  // 101 is one past the upper limit. The banner goes to stdout and the reason to stderr.
  r = run(in, {"-l", "101", "-o", "x"}, kSunday);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("BX-ClanRank v1.oo - ", 0), 0u);
  EXPECT_EQ(r.err, "clanrank: -l wants a number from 1 to 100\n");
}

TEST(Run, WeekBaseThatCanNeitherBeReadNorWritten) {
  testutil::Install in;
  in.users({{.ulbytes = 1}});
  // A dangling link into a directory that does not exist.
  ASSERT_EQ(::symlink("nodir/clanrank.week", in.path("data/clanrank.week").c_str()), 0);
  // Reading through the link gives ENOENT, as if there were no base yet, so the run tries to write
  // a first one and fails on the missing directory. That write precedes the group table's, which
  // is why no table may appear.
  Outcome r = run(in, {"-o", in.path("all").c_str()}, kSunday);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "clanrank: Can't write weekbase " + in.path("data/clanrank.week") +
                       ": No such file or directory\n");
  EXPECT_FALSE(testutil::exists(in.path("data/clanrank.dat")));
}

// Walks a failure over every write, fsync and rename of a run that rolls the
// week over: each time, the record files are either as before or complete,
// nothing temporary is left, and the status says what happened.
TEST(Run, FaultInjectedAtEveryStep) {
  // The old table's text can't be mistaken for a real table, so a run that never replaced it can
  // be told from one that did.
  auto fresh = [](testutil::Install& in) {
    standard(in);
    testutil::writefile(in.path("data/clanrank.dat"), "old table");
  };
  testutil::Install clean;
  fresh(clean);
  const std::string oldbase = clean.read("data/clanrank.week");
  FaultPlan none;
  FaultCounts total;
  // The run without faults counts the calls to walk over and leaves the bytes of a complete
  // result. The faulty runs use the same day and input, so their files can be compared with these
  // byte for byte.
  ASSERT_EQ(run(clean, {"-o", clean.path("all").c_str(), "-w", clean.path("week").c_str()},
                kNextMondayDay, "", &none, &total)
                .status,
            0);
  const std::string newbase = clean.read("data/clanrank.week");
  const std::string newtable = clean.read("data/clanrank.dat");
  ASSERT_GE(total.write, 6);  // table, four reports, week base

  std::vector<FaultPlan> plans;
  // Each n is tried twice: failing the nth call alone, then that call and those after it. Six
  // writes would give 12 write plans.
  for (bool persistent : {false, true}) {
    for (long n = 1; n <= total.write; ++n) plans.push_back({.write = n, .persistent = persistent});
    for (long n = 1; n <= total.fsync; ++n) plans.push_back({.fsync = n, .persistent = persistent});
    for (long n = 1; n <= total.rename; ++n)
      plans.push_back({.rename = n, .persistent = persistent});
  }
  for (const FaultPlan& plan : plans) {
    SCOPED_TRACE("write " + std::to_string(plan.write) + " fsync " + std::to_string(plan.fsync) +
                 " rename " + std::to_string(plan.rename) + (plan.persistent ? " and after" : ""));
    testutil::Install in;
    fresh(in);
    Outcome r = run(in, {"-o", in.path("all").c_str(), "-w", in.path("week").c_str()},
                    kNextMondayDay, "", &plan);
    const std::string base = in.read("data/clanrank.week");
    const std::string table = in.read("data/clanrank.dat");
    // Whole contents are compared, so a file cut short or half replaced matches neither side.
    EXPECT_TRUE(base == oldbase || base == newbase);
    EXPECT_TRUE(table == "old table" || table == newtable);
    for (const std::string& name : testutil::listdir(in.path("data")))
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    // A directory that cannot be synced is no failure: those fsyncs pass.
    if (plan.fsync != 0 && r.status == 0 && r.err.empty()) {
      EXPECT_EQ(base, newbase);
      continue;
    }
    // Any other run must have reported the injected error, even one that ended with status 0.
    EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r.err;
    // If the table was not replaced, the run stopped there. The exact match shows that no later
    // step added a message.
    if (table == "old table") {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "Can't generate clanrank!: Input/output error\n");
    }
    if (base == oldbase && r.status == 0) {
      // Warned, after the kept week's warning when that failed too.
      EXPECT_NE(r.err.find("clanrank: Can't write weekbase "), std::string::npos) << r.err;
    }
    if (r.status == 1) {
      EXPECT_EQ(base, oldbase);  // a stopped run never starts a new week
    }
  }
}

}  // namespace
}  // namespace clanrank
