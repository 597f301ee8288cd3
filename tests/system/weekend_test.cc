// The end-of-week command runs once per week: overlapping runs take turns,
// a week base that cannot be written posts nothing until it can, and only a
// run killed between the command and the new base repeats the post, once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "faults.h"
#include "fixtures.h"
#include "inprocess.h"
#include "run/run.h"
#include "testutil.h"

namespace clanrank {
namespace {

using testutil::Install;

using testutil::kNextMonday;
using testutil::kNextMondayDay;
using testutil::le32;

// A week base from Monday 2026-12-21, and a command that appends one line to
// `posts` per run of it, after `pause` seconds of work.
void endedweek(Install& in, const std::string& pause = "0") {
  std::vector<testutil::User> users;
  for (std::uint32_t n = 0; n < 200; ++n) users.push_back({.ulbytes = 10 * n + 1, .stamp = n});
  in.users(users);
  in.weekbase(testutil::day("2026-12-21"), users);
  in.group(0, "Elite\n");
  in.config("MSGCOM 'echo posted >>" + in.path("posts") + "; sleep " + pause + "'\n");
}

std::vector<std::string> args(const Install& in) {
  return {"-o", in.path("all"), "-w", in.path("week")};
}

std::string startday(const Install& in) {
  return in.read("data/clanrank.week").substr(0, 4);
}

testutil::Result runinprocess(const Install& in,
                              std::chrono::milliseconds lockwait = std::chrono::minutes(1)) {
  return testutil::runinprocess(args(in), in.root(), kNextMondayDay, lockwait);
}

TEST(WeekEnd, OverlappingRunsPostOnce) {
  Install in;
  endedweek(in, "1");
  std::vector<testutil::Result> results(4);
  std::vector<std::thread> runs;
  for (auto& r : results)
    runs.emplace_back([&] { r = testutil::runbinary(args(in), in.root(), kNextMonday); });
  for (auto& t : runs) t.join();
  for (const auto& r : results) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(in.read("posts"), "posted\n");
  EXPECT_EQ(startday(in), le32(kNextMondayDay));
}

TEST(WeekEnd, WaitForTheLockIsBounded) {
  Install in;
  endedweek(in);
  int held = ::open(in.path("data").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  testutil::Result r = runinprocess(in, std::chrono::milliseconds(300));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "clanrank: Another run holds the lock on " + in.path("data") +
                       ": Resource temporarily unavailable\n");
  EXPECT_FALSE(testutil::exists(in.path("all.gfx")));
  ::close(held);
  EXPECT_EQ(runinprocess(in).status, 0);
  EXPECT_EQ(in.read("posts"), "posted\n");
}

// The week base is the last file a run writes; failing its writes stands
// for a disk that filled up.
TEST(WeekEnd, BaseThatCannotBeWrittenPostsOnceItCan) {
  Install in;
  endedweek(in);
  const std::string oldbase = in.read("data/clanrank.week");
  FaultCounts counts;
  {
    Install probe;
    endedweek(probe);
    const FaultPlan none;
    ASSERT_EQ(testutil::runinprocess(args(probe), probe.root(), kNextMondayDay,
                                     std::chrono::minutes(1), &none, &counts)
                  .status,
              0);
  }
  const long basewrite = counts.write;  // the run's last write
  const FaultPlan full_ = {.write = basewrite, .err = ENOSPC, .persistent = true};
  testutil::Result full =
      testutil::runinprocess(args(in), in.root(), kNextMondayDay, std::chrono::minutes(1), &full_);
  EXPECT_EQ(full.status, 0);
  EXPECT_EQ(full.err, "clanrank: Can't write weekbase " + in.path("data/clanrank.week") +
                          ": No space left on device\n");
  EXPECT_FALSE(testutil::exists(in.path("posts")));
  EXPECT_EQ(in.read("data/clanrank.week"), oldbase);

  for (int run = 0; run < 2; ++run) {
    testutil::Result r = runinprocess(in);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(in.read("posts"), "posted\n");
  EXPECT_EQ(startday(in), le32(kNextMondayDay));
}

// A week base the system keeps as it is (immutable) or lets grow only
// (append only) cannot be rewritten: no run posts until it can be, and then
// one run posts once.
TEST(WeekEnd, FrozenBasePostsOnceItThaws) {
  for (testutil::Frozen how : {testutil::Frozen::kImmutable, testutil::Frozen::kAppendOnly}) {
    SCOPED_TRACE(how == testutil::Frozen::kImmutable ? "immutable" : "append-only");
    Install in;
    endedweek(in);
    const std::string base = in.path("data/clanrank.week");
    if (int e = testutil::freeze(base, how)) GTEST_SKIP() << "no such flag here: " << e;
    for (int run = 0; run < 2; ++run) {
      testutil::Result r = testutil::runbinary(args(in), in.root(), kNextMonday);
      EXPECT_EQ(r.status, 0);
      EXPECT_NE(r.err.find("Can't write weekbase"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(testutil::exists(in.path("posts")));
    ASSERT_EQ(testutil::thaw(base), 0);
    for (int run = 0; run < 2; ++run)
      EXPECT_EQ(testutil::runbinary(args(in), in.root(), kNextMonday).status, 0);
    EXPECT_EQ(in.read("posts"), "posted\n");
  }
}

// ^C at the terminal, or the terminal going away, while the command runs:
// the command is in a session of its own and carries on, so the run must
// too, and put the new week in place, or the next run posts again.
TEST(WeekEnd, InterruptedDuringTheCommandPostsOnce) {
  for (int sig : {SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    Install in;
    endedweek(in);
    in.config("MSGCOM 'touch " + in.path("started") + "; sleep 1; echo posted >>" +
              in.path("posts") + "'\n");
    testutil::Running run(args(in), in.root(), kNextMonday);
    for (int i = 0; i < 500 && !testutil::exists(in.path("started")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(testutil::exists(in.path("started")));
    run.signal(sig);
    run.wait();
    for (int i = 0; i < 500 && !testutil::exists(in.path("posts")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testutil::runbinary(args(in), in.root(), kNextMonday).status, 0);
    EXPECT_EQ(in.read("posts"), "posted\n");
  }
}

// Fills the file system `dir` is on but for `room` bytes.
void fillupto(const std::string& dir, off_t room) {
  int filler = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
  const std::string block(4096, 'f');
  while (::write(filler, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
  }
  if (::ftruncate(filler, ::lseek(filler, 0, SEEK_END) - room) != 0) std::perror("ftruncate");
  ::close(filler);
}

bool expect(bool ok, const std::string& what) {
  if (!ok) std::fprintf(stderr, "not so: %s\n", what.c_str());
  return ok;
}

// The same on a real file system that is full: a small tmpfs as data/, in a
// mount namespace of the test's own.
TEST(WeekEnd, FullFileSystem) {
  Install in;
  endedweek(in);
  const std::string data = in.path("data");
  const std::string keep = in.read("data/userbase.dat"), base = in.read("data/clanrank.week");
  std::string outcome = testutil::inownmounts([&] {
    if (!expect(::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=256k,mode=0755") == 0, "mounted"))
      return false;
    testutil::writefile(in.path("data/userbase.dat"), keep);
    testutil::writefile(in.path("data/clanrank.week"), base);
    fillupto(data, 8192);  // room for the group table, not for a new base
    testutil::Result r = testutil::runbinary(args(in), in.root(), kNextMonday);
    bool ok = expect(r.status == 0, "status 0") &&
              expect(r.err.find("Can't write weekbase") != std::string::npos, r.err) &&
              expect(!testutil::exists(in.path("posts")), "nothing posted") &&
              expect(in.read("data/clanrank.week") == base, "the old base kept");
    ::unlink((data + "/filler").c_str());
    for (int run = 0; ok && run < 2; ++run) {
      r = testutil::runbinary(args(in), in.root(), kNextMonday);
      ok = expect(r.status == 0 && r.err.empty(), r.err);
    }
    return ok && expect(in.read("posts") == "posted\n", "posted once") &&
           expect(startday(in) == le32(kNextMondayDay), "the new week");
  });
  if (outcome.rfind("skip", 0) == 0) GTEST_SKIP() << outcome;
  EXPECT_EQ(outcome, "");
}

// Killed while its command runs: the new base, ready beside the old one,
// never went in place, so the next run posts the week again, once, and
// clears what the killed run left behind.
TEST(WeekEnd, RunKilledDuringTheCommand) {
  Install in;
  endedweek(in);
  in.config("MSGCOM 'echo $$ >" + in.path("command") + "; echo posted >>" + in.path("posts") +
            "; sleep 30'\n");
  {
    testutil::Running killed(args(in), in.root(), kNextMonday);
    for (int i = 0; i < 500 && !testutil::exists(in.path("posts")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(testutil::exists(in.path("posts")));
    killed.kill();
    killed.wait();
    // The command leads a session of its own: it goes on unless killed too.
    // Its run gone, it is this process's own (adopted), or it is no process
    // of the test's and is left alone.
    const pid_t command = std::atoi(in.read("command").c_str());
    EXPECT_EQ(testutil::signalchild(command, SIGKILL, true), 0) << "pid " << command;
    EXPECT_EQ(testutil::waitchild(command).code(), 128 + SIGKILL);
  }
  // Beside the kept weeks, the new base, unfinished.
  EXPECT_EQ(testutil::listdir(in.path("data")).size(), 5u);
  in.config("MSGCOM 'echo posted >>" + in.path("posts") + "'\n");
  for (int run = 0; run < 2; ++run) {
    testutil::Result r = testutil::runbinary(args(in), in.root(), kNextMonday);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(in.read("posts"), "posted\nposted\n");
  EXPECT_EQ(startday(in), le32(kNextMondayDay));
  EXPECT_EQ(testutil::listdir(in.path("data")).size(), 4u);  // with data/weeks/
}

}  // namespace
}  // namespace clanrank
