// Writes in place that survive a kill: at every system call of a write a
// kill, then the next run's recovery; the file is always wholly old or
// wholly new, and no journal stays behind.
#include "disk/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// A journal a killed run left in data/, as the next run finds it: laid out
// byte by byte here, for a file outside what the run writes itself. Each row
// spoils one thing of a journal that is right for its file, or none, and
// says what must become of the file, what the run says of it on its
// standard error and what --check says in front of it, changing nothing.
enum class Spoil {
  none,
  checksum,  // a byte of the sum
  device,    // another device's number
  inode,     // another file stands at the target's name now
  link,      // a link stands there, to a file of the old content
  gone,      // the target is gone
  tail,      // bytes past the end its sizes give
  cut,       // it ends within the content, as when killed while written
  foreign,   // it is another account's
};

// The file as the killed run left it: as it was; with its room reserved
// where there is no fallocate (the new content's tail past the old end); or
// that and torn, the overwrite begun.
enum class Left { old, grown, torn };

struct RecoveryCase {
  const char* what;
  std::uint32_t state;
  std::string content;  // the new content it holds
  Left left;
  Spoil spoil;
  std::string after;     // the file after the run
  const char* done;      // the run's words for it, nullptr when it says nothing
  const char* foreseen;  // --check's, "" for none, nullptr where they are not pinned
};

const std::string kOld = "the old content of the file\n";
const std::string kLonger = "the new content, which is longer than the old one was\n";
const std::string kShorter = "new\n";

const RecoveryCase kRecoveries[] = {
    {"committed", 1, kLonger, Left::torn, Spoil::none, kLonger,
     "finished the interrupted write of ", "a run first finishes the interrupted write of "},
    {"committed, shorter than the old content", 1, kShorter, Left::old, Spoil::none, kShorter,
     "finished the interrupted write of ", "a run first finishes the interrupted write of "},
    {"pending, its room reserved", 0, kLonger, Left::grown, Spoil::none, kOld,
     "undid the unfinished write of ", "a run first undoes the unfinished write of "},
    {"pending, shorter than the old content", 0, kShorter, Left::old, Spoil::none, kOld,
     "undid the unfinished write of ", "a run first undoes the unfinished write of "},
    {"committed, its checksum wrong", 1, kLonger, Left::old, Spoil::checksum, kOld,
     "dropped the damaged journal ", "a run first drops the damaged journal "},
    {"pending, its checksum wrong", 0, kShorter, Left::old, Spoil::checksum, kOld,
     "dropped the damaged journal ", "a run first drops the damaged journal "},
    {"committed, for a file of another device", 1, kLonger, Left::old, Spoil::device, kOld,
     "dropped the stale journal of ", "a run first drops the stale journal of "},
    {"committed, another file at its name now", 1, kLonger, Left::old, Spoil::inode, kOld,
     "dropped the stale journal of ", "a run first drops the stale journal of "},
    {"committed, its file a link now", 1, kLonger, Left::old, Spoil::link, kOld,
     "dropped the stale journal of ", "a run first drops the stale journal of "},
    {"committed, its file gone", 1, kLonger, Left::old, Spoil::gone, "",
     "dropped the stale journal of ", "a run first drops the stale journal of "},
    {"pending, its file gone", 0, kLonger, Left::old, Spoil::gone, "",
     "undid the unfinished write of ", "a run first undoes the unfinished write of "},
    {"committed, longer than its sizes say", 1, kShorter, Left::old, Spoil::tail, kOld,
     "dropped the damaged journal ", "a run first drops the damaged journal "},
    {"pending, cut short", 0, kLonger, Left::old, Spoil::cut, kOld, "dropped the damaged journal ",
     "a run first drops the damaged journal "},
    {"committed, another account's", 1, kLonger, Left::old, Spoil::foreign, kOld, nullptr, ""},
};

TEST(Journal, RecoveryFinishesUndoesOrDropsAsTheJournalSays) {
  for (const RecoveryCase& c : kRecoveries) {
    SCOPED_TRACE(c.what);
    testutil::Install in;
    in.users({{.ulbytes = 5, .stamp = 1}});
    testutil::makedirs(in.path("kept"));
    const std::string target = in.path("kept/f");
    const std::string grown = kOld + c.content.substr(std::min(kOld.size(), c.content.size()));
    testutil::writefile(target, c.left == Left::old     ? kOld
                                : c.left == Left::grown ? grown
                                                        : c.content.substr(0, 9) + grown.substr(9));
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    testutil::Journal j{.state = c.state,
                        .dev = st.st_dev,
                        .ino = st.st_ino,
                        .oldsize = kOld.size(),
                        .newsize = c.content.size(),
                        .target = target,
                        .content = c.content};
    if (c.spoil == Spoil::device) j.dev ^= 0x10001;
    std::string bytes = testutil::journalbytes(j);
    if (c.spoil == Spoil::checksum) bytes.back() ^= 0x40;
    if (c.spoil == Spoil::tail) bytes += testutil::le(0, 8);
    if (c.spoil == Spoil::cut) bytes.resize(bytes.size() - 20);
    if (c.spoil == Spoil::inode) {
      testutil::writefile(target + ".new", kOld);
      ASSERT_EQ(::rename((target + ".new").c_str(), target.c_str()), 0);
    }
    if (c.spoil == Spoil::link) {
      ASSERT_EQ(::rename(target.c_str(), (target + ".real").c_str()), 0);
      ASSERT_EQ(::symlink("f.real", target.c_str()), 0);
    }
    if (c.spoil == Spoil::gone) {
      ASSERT_EQ(::unlink(target.c_str()), 0);
    }
    const std::string journal = in.path("data/.clanrank-00000000000000aa.journal");
    testutil::writefile(journal, bytes);
    if (c.spoil == Spoil::foreign) {
      ASSERT_EQ(::chown(journal.c_str(), 54321, 54321), 0);
    }

    const testutil::Tree before = testutil::snapshot(in.root());
    const testutil::Result check =
        testutil::runbinary({"--check", "-o", in.path("all")}, in.root());
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(testutil::changes(before, testutil::snapshot(in.root())), "");
    // A damaged journal is named alone: the path in it is not to be trusted.
    const bool damaged =
        c.spoil == Spoil::checksum || c.spoil == Spoil::tail || c.spoil == Spoil::cut;
    const std::string what = damaged ? journal : target + " (" + journal + ")";
    const std::size_t line = check.out.find("\njournal: ");
    EXPECT_EQ(line == std::string::npos, c.done == nullptr) << check.out;
    if (c.foreseen && *c.foreseen) {
      const std::string said = "\njournal: " + std::string(c.foreseen) + what + "\n";
      EXPECT_EQ(check.out.substr(line, said.size()), said) << check.out;
    }

    const testutil::Result run = testutil::runbinary({"-o", in.path("all")}, in.root());
    EXPECT_EQ(run.status, 0) << run.err;
    if (c.spoil == Spoil::gone) {
      EXPECT_FALSE(testutil::exists(target));
    } else {
      EXPECT_EQ(testutil::readfile(target), c.after);
    }
    EXPECT_EQ(testutil::exists(journal), c.spoil == Spoil::foreign);
    EXPECT_EQ(run.err, c.done ? "clanrank: " + std::string(c.done) + what + "\n" : "");
  }
}

// A committed journal whose file the run cannot open for writing (frozen
// since the killed run, which the kernel answers with "Operation not
// permitted"): the run cannot finish it, keeps the journal and warns, as
// for any recovery that fails; the file stays torn until it can. --check,
// in front of it, foresees that failure, not a finished write.
TEST(Journal, ARecoveryThatFailsIsSaidByTheRunAndForeseen) {
  testutil::Install in;
  in.users({{.ulbytes = 5, .stamp = 1}});
  testutil::makedirs(in.path("kept"));
  const std::string target = in.path("kept/f");
  testutil::writefile(target, kLonger.substr(0, 9) + kOld.substr(9));
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  const std::string journal = in.path("data/.clanrank-00000000000000aa.journal");
  testutil::writefile(journal, testutil::journalbytes({.state = 1,
                                                       .dev = st.st_dev,
                                                       .ino = st.st_ino,
                                                       .oldsize = kOld.size(),
                                                       .newsize = kLonger.size(),
                                                       .target = target,
                                                       .content = kLonger}));
  if (testutil::freeze(target, testutil::Frozen::kImmutable) != 0)
    GTEST_SKIP() << "no immutable files here";
  const std::string cannot = "Can't recover " + journal + ": Operation not permitted\n";

  const testutil::Result check = testutil::runbinary({"--check", "-o", in.path("all")}, in.root());
  const testutil::Result run = testutil::runbinary({"-o", in.path("all")}, in.root());
  EXPECT_EQ(run.err, "clanrank: " + cannot);
  EXPECT_TRUE(testutil::exists(journal));
  EXPECT_NE(check.out.find("\njournal: " + cannot), std::string::npos) << check.out;
}

}  // namespace
}  // namespace clanrank
