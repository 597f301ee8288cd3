/*
 * Drives ReplaceFile through open(), write(), prepare() and commit() on real files in temporary
 * directories, then checks content, inode, owner, mode and directory listing. Two ways of writing
 * run through the cases: a new file renamed over the target, seen as a changed inode, and writing
 * in place, seen as an unchanged one. Where probe() is asked, it must foresee the same method or
 * error. Injected faults, forked processes and a switch of account stand for failing disks, killed
 * runs and rival writers. Cases that hand files to other accounts need root.
 */
#include "common/replacefile.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "testutil.h"

namespace clanrank {
namespace {

// Runs one whole update and stops at the first step that fails. The object dies on return, so
// whatever an uncommitted update left behind must be gone by the time the caller looks.
bool replace(const std::string& path, const std::string& text, mode_t mode = 0644,
             std::string* error = nullptr) {
  ReplaceFile f;
  std::string err;
  bool ok = f.open(path, mode, &err) && f.write(text, &err) && f.commit(&err);
  if (error) *error = err;
  return ok;
}

// Follows symlinks. A failed stat() marks the test as failed and yields a zeroed struct, so the
// caller goes on.
struct stat statof(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

mode_t modeof(const std::string& path) {
  return statof(path).st_mode & 07777;
}

TEST(ReplaceFile, NewFileGetsTheModeUnderTheUmask) {
  testutil::TempDir dir;
  // The umask is pinned so that the result does not hang on the caller's: 0666 without 022 is
  // 0644.
  mode_t old = ::umask(022);
  ASSERT_TRUE(replace(dir / "new", "data", 0666));
  ::umask(old);
  EXPECT_EQ(testutil::readfile(dir / "new"), "data");
  EXPECT_EQ(modeof(dir / "new"), 0644u);
  EXPECT_EQ(testutil::listdir(dir.path()).size(), 1u);
}

TEST(ReplaceFile, ExistingFileKeepsModeOwnerAndGroup) {
  testutil::TempDir dir;
  testutil::writefile(dir / "f", "old");
  ::chmod((dir / "f").c_str(), 0640);
  ASSERT_EQ(::chown((dir / "f").c_str(), testutil::kNobody, testutil::kNogroup), 0);
  const ino_t before = statof(dir / "f").st_ino;
  // The mode passed here is the default 0644, yet the file must keep 0640: the argument counts
  // only for a file that did not exist.
  ASSERT_TRUE(replace(dir / "f", std::string(200000, 'n')));
  EXPECT_EQ(testutil::readfile(dir / "f"), std::string(200000, 'n'));
  struct stat st = statof(dir / "f");
  EXPECT_NE(st.st_ino, before);  // replaced, not written over
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, testutil::kNobody);
  EXPECT_EQ(st.st_gid, testutil::kNogroup);
}

TEST(ReplaceFile, SymlinkTargetIsReplacedAndTheLinkStays) {
  testutil::TempDir dir;
  testutil::makedirs(dir / "real");
  testutil::writefile(dir / "real/f", "old");
  ASSERT_EQ(::symlink("real/f", (dir / "link").c_str()), 0);
  ASSERT_TRUE(replace(dir / "link", "new"));
  EXPECT_EQ(testutil::readfile(dir / "real/f"), "new");
  // readlink() adds no terminator; the zeroed buffer supplies it. The call also fails on anything
  // but a symlink, so it proves that the link was not replaced by a file.
  char buf[64] = {};
  EXPECT_GT(::readlink((dir / "link").c_str(), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "real/f");
  EXPECT_EQ(testutil::listdir(dir / "real").size(), 1u);
}

// Several names for one file: each must show the new text.
TEST(ReplaceFile, HardLinkedFileIsWrittenInPlace) {
  testutil::TempDir dir;
  // Longer than the new text, so that writing in place without cutting the file would leave a
  // visible tail.
  testutil::writefile(dir / "a", "a long old text that is longer than the new one");
  ASSERT_EQ(::link((dir / "a").c_str(), (dir / "b").c_str()), 0);
  ASSERT_TRUE(replace(dir / "a", "new"));
  EXPECT_EQ(testutil::readfile(dir / "a"), "new");
  EXPECT_EQ(testutil::readfile(dir / "b"), "new");
  EXPECT_EQ(statof(dir / "a").st_nlink, 2u);
}

// Until commit() the target stays as it was, whichever way it is written.
TEST(ReplaceFile, PrepareLeavesTheTargetAlone) {
  testutil::TempDir dir;
  testutil::writefile(dir / "single", "old");
  testutil::writefile(dir / "linked", "old");
  ASSERT_EQ(::link((dir / "linked").c_str(), (dir / "other").c_str()), 0);
  // "single" has one name and "linked" has two, so the pair covers both the rename and the write
  // in place.
  for (const char* name : {"single", "linked"}) {
    SCOPED_TRACE(name);
    ReplaceFile f;
    std::string err;
    ASSERT_TRUE(f.open(dir / name, 0644, &err) && f.write("new", &err) && f.prepare(&err)) << err;
    EXPECT_EQ(testutil::readfile(dir / name), "old");
    ASSERT_TRUE(f.commit(&err)) << err;
    EXPECT_EQ(testutil::readfile(dir / name), "new");
  }
}

TEST(ReplaceFile, EveryFailureKeepsTheOldFileAndLeavesNoTemporary) {
  testutil::TempDir dir;
  const std::string target = dir / "f";
  // The size matters for the third-write case: a text that fitted in fewer writes would never
  // reach that fault.
  const std::string big(300000, 'x');  // several buffered writes
  struct {
    faults::Plan plan;
    const char* what;
  } cases[] = {
      {{.write = 1}, "first write"},
      {{.write = 3}, "third write"},
      {{.fsync = 1}, "fsync"},
      {{.rename = 1}, "rename"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written afresh for each case, before the faults are armed, so that every case starts from
    // the same bytes.
    testutil::writefile(target, "old bytes");
    faults::arm(c.plan);
    std::string err;
    bool ok = replace(target, big, 0644, &err);
    // Disarmed before any check, so that no plan outlives its case whatever the outcome was.
    faults::disarm();
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "Input/output error");
    EXPECT_EQ(testutil::readfile(target), "old bytes");
    EXPECT_EQ(testutil::listdir(dir.path()), std::vector<std::string>{"f"});
  }
}

TEST(ReplaceFile, AbandonedWithoutCommit) {
  testutil::TempDir dir;
  testutil::writefile(dir / "linked", "old");
  ASSERT_EQ(::link((dir / "linked").c_str(), (dir / "other").c_str()), 0);
  // One target does not exist and the other has two names. Each object is destroyed uncommitted at
  // the end of its round, which must remove its temporary file.
  for (const char* name : {"new", "linked"}) {
    ReplaceFile f;
    std::string err;
    ASSERT_TRUE(f.open(dir / name, 0644, &err));
    ASSERT_TRUE(f.write("never", &err));
  }
  // Just "linked" and "other": neither "new" nor a temporary file was left.
  EXPECT_EQ(testutil::listdir(dir.path()).size(), 2u);
  EXPECT_EQ(testutil::readfile(dir / "linked"), "old");
}

TEST(ReplaceFile, OpenFailures) {
  testutil::TempDir dir;
  testutil::writefile(dir / "file", "x");
  testutil::makedirs(dir / "dir");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);  // nobody reads it: must not hang
  // The 5000-letter path exceeds Linux's path limit of 4096 bytes. The other failures come from
  // the parent directory or from the kind of target.
  const std::pair<std::string, std::string> cases[] = {
      {dir / "file/sub", "Not a directory"},
      {dir / "missing/sub", "No such file or directory"},
      {std::string(5000, 'a'), "File name too long"},
      {dir / "dir", "Is a directory"},
      {dir / "fifo", "No such device or address"},
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path.substr(0, 80));
    ReplaceFile f;
    std::string err;
    EXPECT_FALSE(f.open(path, 0644, &err));
    EXPECT_EQ(err, error);
    ReplaceFile::Method method;
    EXPECT_FALSE(ReplaceFile::probe(path, &method, &err));  // and --check foresees it
    EXPECT_EQ(err, error);
  }
}

// The temporary name has a fixed length, whatever the target's name.
TEST(ReplaceFile, NameNearTheLimit) {
  testutil::TempDir dir;
  // 250 + 4 = 254 bytes, one short of the usual limit of 255 for a file name: a temporary name
  // made by adding two or more characters to it would be refused.
  const std::string name = std::string(250, 'r') + ".gfx";
  ASSERT_TRUE(replace(dir / name, "first"));
  // The first call created the file; this one has to replace an existing target with the same long
  // name.
  ASSERT_TRUE(replace(dir / name, "second"));
  EXPECT_EQ(testutil::readfile(dir / name), "second");
  EXPECT_EQ(testutil::listdir(dir.path()), std::vector<std::string>{name});
}

// A run killed half-way leaves its temporary file; the next update of the
// same target removes it and succeeds.
TEST(ReplaceFile, LeftoverOfAKilledRun) {
  testutil::TempDir dir;
  testutil::writefile(dir / "f", "old");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto* f = new ReplaceFile;  // never destroyed: dies as a killed run would
    std::string err;
    // The child stops between write() and commit(), and _exit() runs no destructors, so its
    // temporary file stays in the directory.
    bool ok = f->open(dir / "f", 0644, &err) && f->write(std::string(100000, 'k'), &err);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(testutil::listdir(dir.path()).size(), 2u);  // "f" and the leftover
  ASSERT_TRUE(replace(dir / "f", "new"));
  EXPECT_EQ(testutil::readfile(dir / "f"), "new");
  EXPECT_EQ(testutil::listdir(dir.path()), std::vector<std::string>{"f"});
}

// Another run writing the same target (from another installation) keeps its
// temporary file: this one fails instead of removing it under it.
TEST(ReplaceFile, TemporaryFileInUseIsLeftAlone) {
  testutil::TempDir dir;
  ReplaceFile first, second;
  std::string err;
  ASSERT_TRUE(first.open(dir / "f", 0644, &err) && first.write("first", &err));
  // Both objects live in one process, so the mark of a file in use must tell them apart there too;
  // a classic per-process fcntl() lock would not.
  EXPECT_FALSE(second.open(dir / "f", 0644, &err));
  EXPECT_EQ(err, "Device or resource busy");
  // The refused attempt must not have harmed the first one, which still commits its own text.
  ASSERT_TRUE(first.commit(&err)) << err;
  EXPECT_EQ(testutil::readfile(dir / "f"), "first");
  EXPECT_EQ(testutil::listdir(dir.path()), std::vector<std::string>{"f"});
}

// The same when the other run is another account's, in a directory both
// may write: its temporary file cannot be opened for writing by this run,
// and is still not removed under it.
TEST(ReplaceFile, AnotherAccountsTemporaryFileInUseIsLeftAlone) {
  testutil::TempDir dir;
  testutil::chmodpath(dir.path(), 0777);
  // `ready` tells the parent that the child's temporary file exists, and `go` lets the child
  // commit. Between the two the file is certain to be in use.
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::fflush(nullptr);
  pid_t other = ::fork();
  if (other == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    // Groups go first and the user id last: once the user id is given up, the process may no
    // longer change its groups.
    bool ok = ::setgroups(0, nullptr) == 0 && ::setresgid(54321, 54321, 54321) == 0 &&
              ::setresuid(54321, 54321, 54321) == 0;
    ReplaceFile first;
    std::string err;
    ok = ok && first.open(dir / "f", 0644, &err) && first.write("first", &err);
    char byte = 0;
    ok = ok && ::write(ready[1], "r", 1) == 1 && ::read(go[0], &byte, 1) == 1;
    ok = ok && first.commit(&err);
    ::_exit(ok ? 0 : 1);
  }
  ::close(ready[1]);
  ::close(go[0]);
  char byte = 0;
  // The parent has closed its own write end, so a child that failed early gives end of file here,
  // and the test fails instead of hanging.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_TRUE(testutil::asnobody([&] {
    ReplaceFile second;
    std::string err;
    return !second.open(dir / "f", 0644, &err) && err == "Device or resource busy";
  }));
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  int status = 0;
  // Repeats a wait that a signal interrupted.
  while (::waitpid(other, &status, 0) < 0) {
  }
  ::close(ready[0]);
  ::close(go[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(testutil::readfile(dir / "f"), "first");
}

// What an unprivileged run meets, prepared by root and tried as nobody.
TEST(ReplaceFile, WriteRuleAsAnotherUser) {
  constexpr uid_t kUs = testutil::kNobody;
  constexpr gid_t kOurs = testutil::kNogroup;
  // The cases spell out the rule: a rename needs a writable directory and a file with our owner,
  // our group and a single name. Failing that, a writable file is written in place, and otherwise
  // the update is refused. A file of ours with group 0 goes in place, since nobody could not give
  // a new file that group.
  struct Case {
    const char* what;
    mode_t dirmode;
    uid_t fileuid;
    gid_t filegid;
    mode_t filemode;
    bool linked;
    bool ok;
    bool replaced;  // a new inode: the rename happened
  } cases[] = {
      {"directory not writable, file writable", 0555, 0, 0, 0666, false, true, false},
      {"someone else's writable file", 0777, 0, 0, 0666, false, true, false},
      {"own file, a group not ours", 0777, kUs, 0, 0666, false, true, false},
      {"own file in own directory", 0777, kUs, kOurs, 0640, false, true, true},
      {"own file with two names", 0777, kUs, kOurs, 0644, true, true, false},
      {"neither replaceable nor writable", 0555, 0, 0, 0644, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir top;
    // Nobody must be able to pass through the top directory to reach the one under test.
    testutil::chmodpath(top.path(), 0755);
    const std::string dir = top / "d", file = dir + "/f";
    testutil::makedirs(dir);
    testutil::writefile(file, "old content");
    if (c.linked) {
      ASSERT_EQ(::link(file.c_str(), (dir + "/g").c_str()), 0);
    }
    testutil::chownall(dir, c.fileuid, c.filegid);
    testutil::chmodpath(file, c.filemode);
    testutil::chmodpath(dir, c.dirmode);
    // Taken after ownership and modes are set, as the state that either way of writing has to
    // preserve.
    const struct stat before = statof(file);

    // What --check predicts, before the real thing.
    EXPECT_TRUE(testutil::asnobody([&] {
      ReplaceFile::Method method;
      std::string err;
      bool ok = ReplaceFile::probe(file, &method, &err);
      // The method is compared only when the probe succeeded and was expected to; after a failure
      // it may never have been set.
      return ok == c.ok && (!ok || (method == ReplaceFile::Method::replace) == c.replaced);
    }));
    bool ok = testutil::asnobody([&] { return replace(file, "new"); });
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(testutil::readfile(file), c.ok ? "new" : "old content");
    const struct stat after = statof(file);
    EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // Owner, group and mode must survive both a rename and a refusal, not just a write in place.
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (c.linked) {
      EXPECT_EQ(testutil::readfile(dir + "/g"), "new");
    }
    EXPECT_EQ(testutil::listdir(dir).size(), c.linked ? 2u : 1u);
  }
}

// Written in place on a full disk: the room is reserved before the file is
// touched, so the old content stays whole.
TEST(ReplaceFile, InPlaceOnAFullDiskKeepsTheOldContent) {
  testutil::TempDir dir;
  const std::string old(10000, 'o');
  // The mount is made in a mount namespace of the helper's, and the result comes back as text:
  // empty for success, starting with "skip" where this cannot be run.
  std::string outcome = testutil::inownmounts([&] {
    if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0) return false;
    testutil::writefile(dir / "a", old);
    if (::link((dir / "a").c_str(), (dir / "b").c_str()) != 0) return false;
    int filler = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(4096, 'f');
    // Fills the 64k file system until a write fails. The new 40000 bytes then cannot fit in the
    // room held by the old 10000.
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);
    ReplaceFile f;
    std::string err;
    bool ok = f.open(dir / "a", 0644, &err) && f.method() == ReplaceFile::Method::inplace &&
              f.write(std::string(40000, 'n'), &err);
    bool prepared = ok && f.prepare(&err);
    std::fprintf(stderr, "prepared %d: %s\n", prepared, err.c_str());
    // open() and write() must succeed and only prepare() may report the full disk, while both
    // names still show the old text.
    return ok && !prepared && err == "No space left on device" &&
           testutil::readfile(dir / "a") == old && testutil::readfile(dir / "b") == old;
  });
  if (outcome.rfind("skip", 0) == 0) GTEST_SKIP() << outcome;
  EXPECT_EQ(outcome, "");
}

// An access list is part of a file: a replacement would not carry it.
TEST(ReplaceFile, FileWithAnAccessListIsWrittenInPlace) {
  testutil::TempDir dir;
  testutil::writefile(dir / "f", "old");
  const std::string setfacl = "setfacl -m u:65534:r '" + (dir / "f") + "' 2>/dev/null";
  if (std::system(setfacl.c_str()) != 0) GTEST_SKIP() << "no setfacl, or no ACLs here";
  const ino_t before = statof(dir / "f").st_ino;
  ReplaceFile::Method predicted;
  std::string err;
  ASSERT_TRUE(ReplaceFile::probe(dir / "f", &predicted, &err)) << err;
  EXPECT_EQ(predicted, ReplaceFile::Method::inplace);
  ASSERT_TRUE(replace(dir / "f", "new"));
  EXPECT_EQ(testutil::readfile(dir / "f"), "new");
  // The same inode shows that the file was not renamed over, and the attribute read below shows
  // that its access list is still there.
  EXPECT_EQ(statof(dir / "f").st_ino, before);
  EXPECT_GT(::getxattr((dir / "f").c_str(), "system.posix_acl_access", nullptr, 0), 0);
}

// An immutable or append-only file: no run can rewrite it, and the probe
// says so.
TEST(ReplaceFile, FrozenFiles) {
  testutil::TempDir dir;
  for (const char* flag : {"+i", "+a"}) {
    SCOPED_TRACE(flag);
    // The second round can write this file only because the flags are cleared at the end of each
    // round; removing the directory needs that as well.
    testutil::writefile(dir / "f", "old");
    const std::string chattr = std::string("chattr ") + flag + " '" + (dir / "f") + "' 2>/dev/null";
    if (std::system(chattr.c_str()) != 0) GTEST_SKIP() << "no chattr " << flag << " here";
    ReplaceFile::Method method;
    std::string err;
    EXPECT_FALSE(ReplaceFile::probe(dir / "f", &method, &err));
    EXPECT_EQ(err, "Operation not permitted");
    EXPECT_FALSE(replace(dir / "f", "new"));
    EXPECT_EQ(testutil::readfile(dir / "f"), "old");
    (void)std::system(("chattr -i -a '" + (dir / "f") + "'").c_str());
  }
}

TEST(ReplaceFile, NewFileInADirectoryThatCannotBeWritten) {
  testutil::TempDir top;
  testutil::chmodpath(top.path(), 0755);
  testutil::makedirs(top / "d");
  testutil::chmodpath(top / "d", 0555);
  // Run as nobody, because root is not held back by the mode 0555.
  EXPECT_FALSE(testutil::asnobody([&] { return replace(top / "d/new", "x"); }));
  EXPECT_TRUE(testutil::asnobody([&] {
    ReplaceFile::Method method;
    std::string err;
    return !ReplaceFile::probe(top / "d/new", &method, &err) && err == "Permission denied";
  }));
  EXPECT_FALSE(testutil::exists(top / "d/new"));
}

}  // namespace
}  // namespace clanrank
