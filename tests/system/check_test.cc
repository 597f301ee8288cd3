// clanrank --check through the binary: what it says about installations in
// good and bad shape, its status, and that it leaves everything as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "fixtures.h"
#include "testutil.h"

namespace {

using testutil::Install;

// The time given to the binary as its present: the middle of the week from Monday 2026-12-21 to
// Sunday 2026-12-27, so that week is still running.
const char* kWednesday = "2026-12-23 12:00:00";
using testutil::kNextMonday;
using testutil::withroot;

// The board, two of its users in one group, with a line template and a
// command.
const char* kConfig = "LINE '%ld %s\n'\nMSGCOM 'post %t %g'\n";

// Each of the two arguments is a stem, to which the program adds .gfx and .txt; a check therefore
// reports on four files.
std::vector<std::string> checkargs(const Install& in) {
  return {"--check", "-o", in.path("out/all"), "-w", in.path("out/week")};
}

TEST(Check, AnInstallationInGoodShape) {
  Install in;
  testutil::board(in, "elite\n", kConfig);
  // Taken after the board is laid and before the binary starts, so that the comparison at the end
  // sees only what --check itself did.
  const testutil::Tree before = testutil::snapshot(in.root());
  testutil::Result res = testutil::runbinary(checkargs(in), in.root(), kWednesday);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  // The whole output is compared, so the order of the findings counts too. withroot puts the
  // installation's root in place of each @, and the PATH shown is spliced in from the test's own
  // environment. The finding about post holds only where no program of that name is in that PATH.
  EXPECT_EQ(res.out, withroot(R"(installation: @
lock: free
lock: any account may open @/data and hold its lock, which stops every run: chmod o-r @/data where other accounts log in
identity: stays root: every path its plan reads, writes or runs must be root's alone
configuration: @/configs/bx-clanrank.cfg: from the file: LINE, MSGCOM; built in: HEADER, FOOTER, BOARD
user base: @/data/userbase.dat: 3 users
week base: @/data/clanrank.week: Monday 2026-12-21 to Sunday 2026-12-27, 2 users; today is Wednesday 2026-12-23: the week runs
membership files: 2 read, 1 group, 2 members
end-of-week command: its program post is not found in PATH ()" +
                                  std::string(std::getenv("PATH")) +
                                  R"(): cron's PATH is /usr/bin:/bin; name it by its full path
group table: @/data/clanrank.dat: created
report: @/out/all.gfx: created
report: @/out/all.txt: created
report: @/out/week.gfx: created
report: @/out/week.txt: created
check: a run would succeed
)",
                              in.root()));
  // The files reported as created are a forecast: none of them may exist now.
  EXPECT_EQ(testutil::changes(before, testutil::snapshot(in.root())), "");
}

// At the week's end it shows the command as it would run, and runs nothing.
TEST(Check, TheWeeksEnd) {
  Install in;
  testutil::board(in, "elite\n", kConfig);
  // A backslash of the command's own is shown as it will run, not doubled.
  in.config("MSGCOM 'touch " + in.path("ran") + "; echo a\\b %t\n%g'\n");
  // A real run in the middle of the week writes the group table first, which is why the check
  // below says replaced and not created.
  ASSERT_EQ(testutil::runbinary({"-o", in.path("out/all")}, in.root(), kWednesday).status, 0);
  const testutil::Tree before = testutil::snapshot(in.root());
  testutil::Result res = testutil::runbinary(checkargs(in), in.root(), kNextMonday);
  EXPECT_EQ(res.status, 0);
  EXPECT_NE(res.out.find("today is Monday 2026-12-28: the week has ended\n"), std::string::npos)
      << res.out;
  EXPECT_NE(res.out.find("group table: " + in.path("data/clanrank.dat") + ": replaced\n"),
            std::string::npos);
  EXPECT_NE(res.out.find("end-of-week command: touch " + in.path("ran") + "; echo a\\b " +
                         in.path("out/week.txt") + in.path("out/week.gfx") + "\n"),
            std::string::npos)
      << res.out;
  // Had the command been run, its touch would have left the file ran in the tree, and it would
  // show up here.
  EXPECT_EQ(testutil::changes(before, testutil::snapshot(in.root())), "");
}

// Each kind of trouble: the line that says so, and whether a run would fail.
TEST(Check, Findings) {
  struct Case {
    const char* what;
    // Damages a good installation in one way. A plain function pointer is enough because the
    // lambdas capture nothing; what they need they reach through the Install.
    void (*breakit)(Install&);
    std::vector<std::string> args;  // after "--check"; empty: the usual ones
    // 1 where a run would fail, 0 where it would succeed in spite of the finding. A missing week
    // base is 0, for instance, since a run writes one, but one that cannot be read is 1.
    int status;
    std::string line;  // '@' stands for the installation's root
  } cases[] = {
      {"no configuration",
       [](Install& in) { ::unlink(in.path("configs/bx-clanrank.cfg").c_str()); },
       {},
       1,
       "configuration: Couldn't find configfile!: No such file or directory\n"},
      {"a key behind a comment",
       [](Install& in) { in.config("; HEADER 'x'\nLINE 'y'\n"); },
       {},
       0,
       "from the file: LINE; built in: HEADER, FOOTER, MSGCOM, BOARD\n"},
      {"a user base with a partial record",
       [](Install& in) {
         // Keeps the whole records and adds 100 bytes, fewer than one record takes, so the
         // expected line counts all 100 as left over.
         testutil::writefile(in.path("data/userbase.dat"),
                             in.read("data/userbase.dat") + std::string(100, 'x'));
       },
       {},
       0,
       "user base: 100 bytes after the last whole record, not read\n"},
      {"no user base",
       [](Install& in) { ::unlink(in.path("data/userbase.dat").c_str()); },
       {},
       1,
       "user base: Can't open userbase!: No such file or directory\n"},
      {"no week base",
       [](Install& in) { ::unlink(in.path("data/clanrank.week").c_str()); },
       {},
       0,
       "week base: @/data/clanrank.week: missing; a run writes one dated Wednesday 2026-12-23\n"},
      {"a week base that is a directory",
       [](Install& in) {
         ::unlink(in.path("data/clanrank.week").c_str());
         // A directory can be opened but not read, so this is a read error and not a missing base.
         testutil::makedirs(in.path("data/clanrank.week"));
       },
       {},
       1,
       "week base: Can't read weekbase @/data/clanrank.week: Is a directory\n"},
      {"a membership file that cannot be read",
       [](Install& in) {
         // The link made next points to itself, so following it fails for any account. Taking away
         // the read permission would not do, since root reads the file all the same.
         testutil::makedirs(in.path("users/2"));
         ::symlink("group.dat", in.path("users/2/group.dat").c_str());
       },
       {},
       0,
       "membership files: 1 membership file could not be read (a link that may not be followed, no "
       "permission, a FIFO or a device), the first @/users/2/group.dat: those users are in no "
       "group\n"},
      {"a FIFO for a report",
       [](Install& in) { ::mkfifo(in.path("out/all.txt").c_str(), 0644); },
       {},
       1,
       "report: Can't write report @/out/all.txt: No such device or address\n"},
      {"no report directory",
       [](Install& in) { ::rmdir(in.path("out").c_str()); },
       {},
       1,
       "report: Can't write report @/out/all.gfx: No such file or directory\n"},
      {"weekly reports that cannot be created",
       [](Install& in) { testutil::makedirs(in.path("wk.gfx")); },
       {"-o", "@/out/all", "-w", "@/wk"},
       0,
       "report: Can't create weekly report @/wk.gfx: Is a directory\n"},
      {"-w naming the -o files",
       [](Install&) {},
       {"-o", "@/out/all", "-w", "@/out/./all"},
       1,
       "report: The weekly report would overwrite the all-time report: @/out/all.gfx\n"},
      {"-o ending in a slash",
       [](Install&) {},
       {"-o", "@/out/"},
       0,
       "report: \"@/out/\" ends in \"/\": the reports are the hidden files @/out/.gfx and "
       "@/out/.txt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install in;
    testutil::board(in, "elite\n", kConfig);
    c.breakit(in);
    std::vector<std::string> args = {"--check"};
    for (const std::string& a : c.args) args.push_back(withroot(a, in.root()));
    // Cases without arguments of their own get the usual ones, and this replaces the whole list,
    // --check included.
    if (c.args.empty()) args = checkargs(in);
    // Taken after the damage, so that only changes made by the check count.
    const testutil::Tree before = testutil::snapshot(in.root());
    // The check has to come back even where a report's path is a FIFO. The expected "No such
    // device or address" is ENXIO, which a non-blocking open for writing gives when nobody reads
    // the FIFO.
    testutil::Result res = testutil::runbinary(args, in.root(), kWednesday);
    EXPECT_EQ(res.status, c.status) << res.out;
    EXPECT_NE(res.out.find(withroot(c.line, in.root())), std::string::npos) << res.out;
    // The closing verdict has to agree with the exit status.
    EXPECT_NE(res.out.find(c.status ? "check: a run would fail\n" : "check: a run would succeed\n"),
              std::string::npos);
    EXPECT_EQ(testutil::changes(before, testutil::snapshot(in.root())), "");
  }
}

// Started by root on a board's installation: it looks as the board's owner,
// and tells how that owner's run would write each file.
TEST(Check, AsTheOwner) {
  Install in;
  testutil::board(in, "elite\n", kConfig);
  testutil::writefile(in.path("data/clanrank.dat"), "");
  testutil::chownall(in.root(), testutil::kNobody, testutil::kNogroup);
  testutil::chmodpath(in.root(), 0755);
  // Has to come after chownall, which would give this file to nobody along with the rest. Changing
  // owners takes root, so the test has to be started by root.
  ASSERT_EQ(::chown(in.path("data/clanrank.dat").c_str(), 0, 0), 0);
  testutil::chmodpath(in.path("data/clanrank.dat"), 0666);  // root's file, writable by all
  testutil::Result res = testutil::runbinary(checkargs(in), in.root(), kWednesday);
  EXPECT_EQ(res.status, 0) << res.out;
  EXPECT_NE(res.out.find("identity: started as root; acts as nobody (uid 65534), the owner of "
                         "data/\n"),
            std::string::npos)
      << res.out;
  // The table belongs to another account than the one the run acts as, and is written in place; in
  // TheWeeksEnd, where an earlier run had made the file itself, it is replaced.
  EXPECT_NE(res.out.find("group table: " + in.path("data/clanrank.dat") + ": written in place\n"),
            std::string::npos)
      << res.out;
}

// A --check whose findings cannot be written (its standard output a full
// device) has told nobody what a run would do: it must not end as a check
// that found a run would succeed. Nor may help or a version nobody got.
TEST(Check, FindingsThatCannotBeWrittenAreAFailure) {
  Install in;
  testutil::board(in, "elite\n", kConfig);
  // A directory outside the installation, for the device node and the captured error output.
  testutil::TempDir nodes;
  const std::string full = nodes / "full";
  if (int e = testutil::makedevice(full, testutil::Device::kFull); e != 0)
    GTEST_SKIP() << "no device nodes here: " << std::strerror(e);
  for (std::vector<std::string> args :
       {checkargs(in), std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"}}) {
    // Read before the program's path is put in front, so that the trace names the option.
    SCOPED_TRACE(args[0]);
    args.insert(args.begin(), CLANRANK_BIN);
    // Standard output goes to the full device, where writes fail with ENOSPC, while the error
    // output goes to an ordinary file, so the message can still be read back.
    const pid_t pid = testutil::spawnchild(args, testutil::runenvironment(in.root()),
                                           {.in = "", .out = full, .err = nodes / "err"}, true);
    ASSERT_GT(pid, 0);
    // For --check this is 1 although the installation is in good shape: the failed write alone
    // decides.
    EXPECT_EQ(testutil::waitchild(pid).code(), 1);
    EXPECT_EQ(testutil::readfile(nodes / "err"),
              "clanrank: Can't write the standard output: No space left on device\n");
  }
}

}  // namespace

// A lock anyone holds on data/, shared or exclusive, is one a run would
// wait for: --check says so without waiting itself.
TEST(Check, ALockHeldAnyWayIsBusy) {
  // The last case takes its lock in another process, through flock -s; there the value of how only
  // says that a lock is held.
  const struct {
    const char* what;
    int how;  // 0: nobody holds it
    bool asnobody;
  } cases[] = {{"free", 0, false},
               {"shared, by root", LOCK_SH, false},
               {"exclusive, by root", LOCK_EX, false},
               {"shared, by another account", LOCK_SH, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Install in;
    testutil::board(in, "elite\n", kConfig);
    // The other account has to pass through the root directory and open data/ for reading before
    // it can lock it.
    testutil::chmodpath(in.root(), 0755);
    testutil::chmodpath(in.path("data"), 0755);
    int held = -1;
    if (c.how != 0 && !c.asnobody) {
      held = ::open(in.path("data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      // A flock lock belongs to this open of the directory, so it conflicts with the binary's own
      // open of data/ and lasts until held is closed after the check.
      ASSERT_EQ(::flock(held, c.how), 0);
    }
    std::optional<testutil::Running> holder;
    // setpriv drops to uid 65534 and starts flock, which holds a shared lock on data/ for as long
    // as its sleep of 30 seconds runs.
    if (c.asnobody)
      holder.emplace(testutil::Running::Exactly{},
                     std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                              "--clear-groups", "/usr/bin/flock", "-s",
                                              in.path("data"), "/bin/sleep", "30"},
                     testutil::runenvironment(""));
    // Waits until the other process really has its lock, for up to 100 tries 20 ms apart, about 2
    // seconds. Without this the check could run first and find the lock free. If the lock never
    // comes, the loop just ends and the expectation below fails.
    for (int tries = 0; holder && tries < 100; ++tries) {
      const int probe = ::open(in.path("data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      // Asks for an exclusive lock because a shared one would be granted beside the holder's. When
      // the request succeeds the probe itself has the lock, so it is closed on each round, before
      // the next try.
      const bool taken = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
      ::close(probe);
      if (taken) break;
      ::usleep(20000);
    }
    const testutil::Result res = testutil::runbinary(checkargs(in), in.root(), kWednesday);
    // Only the start of the busy line is compared. A shared lock has to count as busy as much as
    // an exclusive one.
    EXPECT_NE(res.out.find(c.how == 0 ? "lock: free\n" : "lock: busy: "), std::string::npos)
        << res.out;
    // Closing the descriptor gives up the lock taken above.
    if (held >= 0) ::close(held);
  }
}
