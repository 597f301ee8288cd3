// Writes in place that survive a kill: at every system call of a write a
// kill, then the next run's recovery; the file is always wholly old or
// wholly new, and no journal stays behind.
#include "disk/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "disk/realdisk.h"
#include "faults.h"
#include "fixtures.h"
#include "testutil.h"

namespace clanrank {
namespace {

using testutil::me;

// The kernel's system calls, for recoveries that need no fault.
Sys kernel;

// Runs a write of `text` over the hard-linked `target` in a child that is
// killed at its `call`-th system call (0: not at all), then recovers.
// Returns the child's exit status.
int killedwrite(const std::string& datadir, const std::string& target, const std::string& text,
                long call, bool nofallocate, bool commit) {
  pid_t pid = testutil::forkchild();
  if (pid == 0) {
    // A file system without fallocate: its every call fails.
    FaultPlan plan{.fallocate = nofallocate ? 1 : 0,
                   .any = call,
                   .err = EOPNOTSUPP,
                   .persistent = true,
                   .kill = true};
    FaultSys faults(plan);
    RealDisk disk(datadir, me(), faults);
    std::unique_ptr<Pending> pending;
    int e = disk.prepare(target, 0644, Content::text(text), &pending);
    if (e == 0 && commit) e = disk.commit(*pending);
    if (e == 0 && !commit) ::_exit(3);  // killed between prepare and commit
    ::_exit(e == 0 ? 0 : 2);
  }
  return testutil::waitchild(pid).code();
}

std::vector<std::string> journals(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : testutil::listdir(dir))
    if (isrunfile(name, ".journal")) found.push_back(name);
  return found;
}

TEST(Journal, AKillAtAnyStepLeavesTheFileOldOrNew) {
  const std::string old(5000, 'o'), fresh(70000, 'n');  // grows: room must be reserved
  for (bool nofallocate : {false, true}) {
    for (long call = 1;; ++call) {
      SCOPED_TRACE(std::string(nofallocate ? "no fallocate, " : "") + "kill at call " +
                   std::to_string(call));
      testutil::TempDir dir;
      testutil::writefile(dir / "f", old);
      ASSERT_EQ(::link((dir / "f").c_str(), (dir / "g").c_str()), 0);
      const int status = killedwrite(dir.path(), dir / "f", fresh, call, nofallocate, true);
      ASSERT_TRUE(status == 137 || status == 0) << status;
      const std::string before = testutil::readfile(dir / "f");
      if (status == 0) {  // the write ran to its end before the call came
        EXPECT_EQ(before, fresh);
        EXPECT_TRUE(journals(dir.path()).empty());
        break;
      }
      recoverjournals(kernel, dir.path(), ::geteuid(), false);
      const std::string after = testutil::readfile(dir / "f");
      EXPECT_TRUE(after == old || after == fresh) << after.size() << " bytes";
      EXPECT_EQ(after, testutil::readfile(dir / "g"));
      EXPECT_TRUE(journals(dir.path()).empty());
      ASSERT_LT(call, 200);
    }
  }
}

// Between prepare and commit (where the end-of-week command runs) a kill
// leaves the old content: the next run undoes the reserved room, and the
// command that did not finish runs again.
TEST(Journal, AKillBeforeTheCommitKeepsTheOldContent) {
  for (bool nofallocate : {false, true}) {
    SCOPED_TRACE(nofallocate ? "no fallocate" : "fallocate");
    testutil::TempDir dir;
    const std::string old(5000, 'o');
    testutil::writefile(dir / "f", old);
    ASSERT_EQ(::link((dir / "f").c_str(), (dir / "g").c_str()), 0);
    ASSERT_EQ(killedwrite(dir.path(), dir / "f", std::string(70000, 'n'), 0, nofallocate, false),
              3);
    ASSERT_EQ(journals(dir.path()).size(), 1u);
    const auto found = recoverjournals(kernel, dir.path(), ::geteuid(), false);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, Recovered::undone);
    EXPECT_EQ(testutil::readfile(dir / "f"), old);
    EXPECT_TRUE(journals(dir.path()).empty());
  }
}

// Only the run's own journals are touched, and one whose target is now
// another file finishes nothing.
TEST(Journal, ForeignAndStaleJournalsChangeNothing) {
  testutil::TempDir dir;
  testutil::writefile(dir / "f", "old");
  ASSERT_EQ(::link((dir / "f").c_str(), (dir / "g").c_str()), 0);
  struct stat st;
  ASSERT_EQ(::stat((dir / "f").c_str(), &st), 0);
  // A committed journal of "f", laid out by hand.
  std::string j = "CLANJRNL" + testutil::le(1, 4) + testutil::le(1, 4) +
                  testutil::le(st.st_dev, 8) + testutil::le(st.st_ino, 8) + testutil::le(3, 8) +
                  testutil::le(3, 8) + testutil::le((dir / "f").size(), 4) + (dir / "f") + "new";
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < j.size(); ++i) {
    if (i >= 12 && i < 16) continue;  // the state is not summed
    h ^= static_cast<unsigned char>(j[i]);
    h *= 1099511628211ull;
  }
  j += testutil::le(h, 8);
  const std::string mine = dir / ".clanrank-00000000000000aa.journal";
  const std::string theirs = dir / ".clanrank-00000000000000bb.journal";
  testutil::writefile(theirs, j);
  ASSERT_EQ(::chown(theirs.c_str(), 54321, 54321), 0);
  EXPECT_TRUE(recoverjournals(kernel, dir.path(), ::geteuid(), false).empty());
  EXPECT_EQ(testutil::readfile(dir / "f"), "old");
  EXPECT_TRUE(testutil::exists(theirs));

  testutil::writefile(mine, j);  // now the run's own: finished
  auto found = recoverjournals(kernel, dir.path(), ::geteuid(), false);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, Recovered::finished);
  EXPECT_EQ(testutil::readfile(dir / "g"), "new");

  testutil::writefile(dir / "f2", "other");  // a target that is another file now
  testutil::writefile(mine, j);
  ASSERT_EQ(::unlink((dir / "f").c_str()), 0);
  ASSERT_EQ(::rename((dir / "f2").c_str(), (dir / "f").c_str()), 0);
  found = recoverjournals(kernel, dir.path(), ::geteuid(), false);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, Recovered::dropped);
  EXPECT_EQ(testutil::readfile(dir / "f"), "other");
  EXPECT_FALSE(testutil::exists(mine));
}

}  // namespace
}  // namespace clanrank
