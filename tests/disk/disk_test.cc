#include "disk/disk.h"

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
#include <cstring>

#include "disk/fileio.h"
#include "disk/journal.h"
#include "disk/probedisk.h"
#include "disk/realdisk.h"
#include "faults.h"
#include "fixtures.h"
#include "testutil.h"

namespace clanrank {
namespace {

using testutil::me;

// The kernel's system calls, for the disks that need no fault.
Sys kernel;

// Journals go beside the target unless a test says otherwise.
int write(const std::string& path, const std::string& text, mode_t mode = 0644,
          Method* method = nullptr, const std::string& datadir = "") {
  RealDisk disk(datadir.empty() ? dirof(path) : datadir, me(), kernel);
  return disk.write(path, mode, Content::text(text), method);
}

bool replace(const std::string& path, const std::string& text, mode_t mode = 0644) {
  return write(path, text, mode) == 0;
}

// What --check foresees: 0 or errno, and the method.
int probe(const std::string& path, Method* method, const std::string& datadir = "") {
  ProbeDisk disk(datadir.empty() ? dirof(path) : datadir, me(), kernel);
  std::unique_ptr<Pending> pending;
  int e = disk.prepare(path, 0644, Content::text("probe"), &pending);
  if (e == 0) *method = pending->method;
  return e;
}

struct stat statof(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

mode_t modeof(const std::string& path) {
  return statof(path).st_mode & 07777;
}

// The write rule's decision, from facts laid out here as inspectwrite
// would find them: one row a situation, and the error and method it must
// come to. Nothing is read from a disk.
TEST(WriteRule, TheFactsDecideTheWay) {
  // By default a regular file of one name that the run's account may open,
  // in a directory where its replacement can be made with its owner, group
  // and mode; each row says what differs.
  struct Case {
    const char* what;
    mode_t mode = S_IFREG | 0644;  // 0: nothing there
    nlink_t links = 1;
    int resolveerr = 0;
    int direrr = 0;
    int openerr = 0;
    int journalerr = 0;
    bool acl = false;
    bool frozen = false;
    bool canmatch = true;
    int err = 0;
    Method method = Method::replace;
  } cases[] = {
      {.what = "a file of one name"},
      {.what = "nothing there yet", .mode = 0, .method = Method::create},
      {.what = "nothing there, in a directory the account may not write",
       .mode = 0,
       .direrr = EACCES,
       .err = EACCES,
       .method = Method::create},
      {.what = "a path whose links cannot be followed",
       .resolveerr = ELOOP,
       .err = ELOOP,
       .method = Method::create},
      {.what = "two names", .links = 2, .method = Method::inplace},
      {.what = "two names, and no journal can be made",
       .links = 2,
       .journalerr = EACCES,
       .err = EACCES,
       .method = Method::inplace},
      {.what = "an access list beyond its mode bits", .acl = true, .method = Method::inplace},
      {.what = "in a directory the account may not write",
       .direrr = EACCES,
       .method = Method::inplace},
      {.what = "an owner or group a new file could not be given",
       .canmatch = false,
       .method = Method::inplace},
      {.what = "in a directory the account may not write, and no room for a journal",
       .direrr = EACCES,
       .journalerr = ENOSPC,
       .err = ENOSPC,
       .method = Method::inplace},
      // The mode is its owner's word: not replaced behind it either.
      {.what = "a file the account may not open for writing",
       .openerr = EACCES,
       .err = EACCES,
       .method = Method::inplace},
      {.what = "immutable or append-only", .frozen = true, .err = EPERM, .method = Method::inplace},
      {.what = "immutable, and not the account's to open either",
       .openerr = EACCES,
       .frozen = true,
       .err = EPERM,
       .method = Method::inplace},
      {.what = "a directory", .mode = S_IFDIR | 0755, .err = EISDIR, .method = Method::inplace},
      {.what = "a FIFO", .mode = S_IFIFO | 0644, .err = ENXIO, .method = Method::inplace},
      {.what = "a socket", .mode = S_IFSOCK | 0644, .err = ENXIO, .method = Method::inplace},
      {.what = "a terminal or another character device",
       .mode = S_IFCHR | 0620,
       .err = ENXIO,
       .method = Method::inplace},
      // A device keeps itself, and no journal stands behind it.
      {.what = "a block device, with no journal to be had",
       .mode = S_IFBLK | 0660,
       .journalerr = EACCES,
       .method = Method::inplace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFacts f;
    f.resolveerr = c.resolveerr;
    f.target = "/srv/bbs/out/all.gfx";
    f.exists = c.mode != 0;
    f.st.st_mode = c.mode;
    f.st.st_nlink = c.links;
    f.acl = c.acl;
    f.frozen = c.frozen;
    f.direrr = c.direrr;
    if (c.direrr == 0) f.dir.st_mode = S_IFDIR | 0755;
    f.canmatch = c.canmatch;
    f.openerr = c.openerr;
    f.journalerr = c.journalerr;
    const WriteDecision d = decidewrite(f);
    EXPECT_EQ(d.err, c.err) << std::strerror(d.err);
    EXPECT_EQ(methodname(d.method), std::string(methodname(c.method)));
  }
}

TEST(Disk, NewFileGetsTheModeUnderTheUmask) {
  testutil::TempDir dir;
  mode_t old = ::umask(022);
  ASSERT_TRUE(replace(dir / "new", "data", 0666));
  ::umask(old);
  EXPECT_EQ(testutil::readfile(dir / "new"), "data");
  EXPECT_EQ(modeof(dir / "new"), 0644u);
  EXPECT_EQ(testutil::listdir(dir.path()).size(), 1u);
}

TEST(Disk, ExistingFileKeepsModeOwnerAndGroup) {
  testutil::TempDir dir;
  testutil::writefile(dir / "f", "old");
  ::chmod((dir / "f").c_str(), 0640);
  ASSERT_EQ(::chown((dir / "f").c_str(), testutil::kNobody, testutil::kNogroup), 0);
  const ino_t before = statof(dir / "f").st_ino;
  ASSERT_TRUE(replace(dir / "f", std::string(200000, 'n')));
  EXPECT_EQ(testutil::readfile(dir / "f"), std::string(200000, 'n'));
  struct stat st = statof(dir / "f");
  EXPECT_NE(st.st_ino, before);  // replaced, not written over
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, testutil::kNobody);
  EXPECT_EQ(st.st_gid, testutil::kNogroup);
}

TEST(Disk, SymlinkTargetIsReplacedAndTheLinkStays) {
  testutil::TempDir dir;
  testutil::makedirs(dir / "real");
  testutil::writefile(dir / "real/f", "old");
  ASSERT_EQ(::symlink("real/f", (dir / "link").c_str()), 0);
  ASSERT_TRUE(replace(dir / "link", "new"));
  EXPECT_EQ(testutil::readfile(dir / "real/f"), "new");
  char buf[64] = {};
  EXPECT_GT(::readlink((dir / "link").c_str(), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "real/f");
  EXPECT_EQ(testutil::listdir(dir / "real").size(), 1u);
}

// Several names for one file: each must show the new text.
TEST(Disk, HardLinkedFileIsWrittenInPlace) {
  testutil::TempDir dir;
  testutil::writefile(dir / "a", "a long old text that is longer than the new one");
  ASSERT_EQ(::link((dir / "a").c_str(), (dir / "b").c_str()), 0);
  ASSERT_TRUE(replace(dir / "a", "new"));
  EXPECT_EQ(testutil::readfile(dir / "a"), "new");
  EXPECT_EQ(testutil::readfile(dir / "b"), "new");
  EXPECT_EQ(statof(dir / "a").st_nlink, 2u);
}

// Until commit() the target stays as it was, whichever way it is written.
TEST(Disk, PrepareLeavesTheTargetAlone) {
  testutil::TempDir dir;
  testutil::writefile(dir / "single", "old");
  testutil::writefile(dir / "linked", "old");
  ASSERT_EQ(::link((dir / "linked").c_str(), (dir / "other").c_str()), 0);
  for (const char* name : {"single", "linked"}) {
    SCOPED_TRACE(name);
    RealDisk disk(dir.path(), me(), kernel);
    std::unique_ptr<Pending> pending;
    ASSERT_EQ(disk.prepare(dir / name, 0644, Content::text("new"), &pending), 0);
    EXPECT_EQ(testutil::readfile(dir / name), "old");
    ASSERT_EQ(disk.commit(*pending), 0);
    EXPECT_EQ(testutil::readfile(dir / name), "new");
  }
}

// A failure before the new content is in place keeps the old file whole and
// leaves no temporary file. In place, a failure once the journal is
// committed leaves the new content, and the journal for the next run.
TEST(Disk, EveryFailureLeavesTheFileOldOrNew) {
  testutil::TempDir dir;
  const std::string target = dir / "f";
  const std::string big(300000, 'x');
  enum Left { unaffected, old, fresh };
  // In place the calls go: the journal's writes and fsync (1), the data
  // directory's fsync (2), the commit's fsync (3), the file's writes,
  // ftruncate and fsync (4). Replaced: the temporary file's writes and
  // fsync (1), the rename, the directory's fsync (2).
  struct {
    FaultPlan plan;
    const char* what;
    Left inplace, replaced;
  } cases[] = {
      {{.write = 1}, "first write", old, old},
      {{.write = 3}, "third write", old, old},
      {{.fsync = 1}, "first fsync", old, old},
      {{.fsync = 3}, "the commit's fsync", old, unaffected},
      {{.fsync = 4}, "the file's fsync", fresh, unaffected},
      {{.rename = 1}, "rename", unaffected, old},
      {{.ftruncate = 1}, "ftruncate", fresh, unaffected},
  };
  for (bool linked : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (linked ? ", written in place" : ", replaced"));
      for (const std::string& name : testutil::listdir(dir.path()))
        (void)::unlink((dir / name).c_str());
      testutil::writefile(target, "old bytes");
      if (linked) {
        ASSERT_EQ(::link(target.c_str(), (dir / "g").c_str()), 0);
      }
      FaultSys faults(c.plan);
      RealDisk disk(dir.path(), me(), faults);
      const Left left = linked ? c.inplace : c.replaced;
      EXPECT_EQ(disk.write(target, 0644, Content::text(big), nullptr),
                left == unaffected ? 0 : EIO);
      if (left == unaffected) continue;
      EXPECT_EQ(testutil::readfile(target), left == fresh ? big : "old bytes");
      // What stays beside it: nothing temporary; in place after the commit,
      // the committed journal that the next run finishes.
      const std::size_t names = linked ? (left == fresh ? 3u : 2u) : 1u;
      EXPECT_EQ(testutil::listdir(dir.path()).size(), names);
    }
  }
}

// Without fallocate the new content's tail is written past the old end to
// reserve room; an abandoned write must cut it off again.
TEST(Disk, AbandonedWithoutCommit) {
  for (bool nofallocate : {false, true}) {
    SCOPED_TRACE(nofallocate ? "no fallocate" : "fallocate");
    testutil::TempDir dir;
    testutil::writefile(dir / "linked", "old");
    ASSERT_EQ(::link((dir / "linked").c_str(), (dir / "other").c_str()), 0);
    for (const char* name : {"new", "linked"}) {
      FaultSys faults({.fallocate = nofallocate ? 1 : 0, .err = EOPNOTSUPP, .persistent = true});
      RealDisk disk(dir.path(), me(), faults);
      std::unique_ptr<Pending> pending;
      ASSERT_EQ(disk.prepare(dir / name, 0644, Content::text("never, and longer"), &pending), 0);
    }
    EXPECT_EQ(testutil::listdir(dir.path()).size(), 2u);
    EXPECT_EQ(testutil::readfile(dir / "linked"), "old");
  }
}

// A directory a run makes (data/weeks) where something else stands: the
// run and --check give the same answer.
TEST(Disk, MakedirWhereSomethingStands) {
  testutil::TempDir dir;
  testutil::writefile(dir / "file", "x");
  testutil::makedirs(dir / "dir");
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "dir").c_str(), (dir / "linked").c_str()), 0);
  const std::pair<const char*, int> cases[] = {
      {"new", 0},        {"dir", 0},           {"linked", 0},
      {"file", ENOTDIR}, {"dangling", ENOENT}, {"missing/sub", ENOENT},
  };
  for (const auto& [name, error] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ProbeDisk(dir.path(), me(), kernel).makedir(dir / name, 0755), error);
    EXPECT_EQ(RealDisk(dir.path(), me(), kernel).makedir(dir / name, 0755), error);
  }
}

TEST(Disk, OpenFailures) {
  testutil::TempDir dir;
  testutil::writefile(dir / "file", "x");
  testutil::makedirs(dir / "dir");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);  // nobody reads it: must not hang
  const std::pair<std::string, int> cases[] = {
      {dir / "file/sub", ENOTDIR},
      {dir / "missing/sub", ENOENT},
      {std::string(5000, 'a'), ENAMETOOLONG},
      {dir / "dir", EISDIR},
      {dir / "fifo", ENXIO},
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path.substr(0, 80));
    EXPECT_EQ(write(path, "x", 0644, nullptr, dir.path()), error);
    Method method;
    EXPECT_EQ(probe(path, &method, dir.path()), error);  // and --check foresees it
  }
}

// The temporary name has a fixed length, whatever the target's name.
TEST(Disk, NameNearTheLimit) {
  testutil::TempDir dir;
  const std::string name = std::string(250, 'r') + ".gfx";
  ASSERT_TRUE(replace(dir / name, "first"));
  ASSERT_TRUE(replace(dir / name, "second"));
  EXPECT_EQ(testutil::readfile(dir / name), "second");
  EXPECT_EQ(testutil::listdir(dir.path()), std::vector<std::string>{name});
}

// A run killed half-way leaves its temporary file; the next write in that
// directory removes it, as the run's own and held by no run.
TEST(Disk, LeftoverOfAKilledRun) {
  testutil::TempDir dir;
  testutil::writefile(dir / "f", "old");
  pid_t pid = testutil::forkchild();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto* disk = new RealDisk(dir.path(), me(), kernel);
    auto* pending = new std::unique_ptr<Pending>;  // never destroyed: dies as a killed run would
    ::_exit(disk->prepare(dir / "f", 0644, Content::text(std::string(100000, 'k')), pending));
  }
  ASSERT_EQ(testutil::waitchild(pid).code(), 0);
  ASSERT_EQ(testutil::listdir(dir.path()).size(), 2u);  // "f" and the leftover
  ASSERT_TRUE(replace(dir / "f", "new"));
  EXPECT_EQ(testutil::readfile(dir / "f"), "new");
  EXPECT_EQ(testutil::listdir(dir.path()), std::vector<std::string>{"f"});
}

// Temporary names are drawn at random and made with O_EXCL: another run's
// file in use, or names another account planted in a shared directory
// (under every name the old scheme would have chosen, too), block nothing
// and are left alone.
TEST(Disk, NoTemporaryFileOfAnotherRunOrAccountBlocksAWrite) {
  testutil::TempDir dir;
  testutil::chmodpath(dir.path(), 01777);
  RealDisk other(dir.path(), me(), kernel);
  std::unique_ptr<Pending> held;
  ASSERT_EQ(other.prepare(dir / "f", 0644, Content::text("first"), &held), 0);
  const std::string planted = dir / ".clanrank-0123456789abcdef.tmp";
  testutil::writefile(planted, "planted");
  ASSERT_EQ(::chown(planted.c_str(), 54321, 54321), 0);
  ASSERT_EQ(::symlink("/etc/passwd", (dir / ".clanrank-fedcba9876543210.tmp").c_str()), 0);
  EXPECT_TRUE(testutil::asnobody([&] { return replace(dir / "f", "second"); }));
  EXPECT_EQ(testutil::readfile(dir / "f"), "second");
  EXPECT_EQ(testutil::readfile(planted), "planted");
  ASSERT_EQ(other.commit(*held), 0);
  EXPECT_EQ(testutil::readfile(dir / "f"), "first");
  EXPECT_EQ(testutil::listdir(dir.path()).size(), 3u);  // f and the two planted names
}

// What an unprivileged run meets, prepared by root and tried as nobody.
TEST(Disk, WriteRuleAsAnotherUser) {
  constexpr uid_t kUs = testutil::kNobody;
  constexpr gid_t kOurs = testutil::kNogroup;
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
      // The mode is its owner's word: not replaced behind it either.
      {"own read-only file in own directory", 0777, kUs, kOurs, 0444, false, false, false},
      {"own read-only file with two names", 0777, kUs, kOurs, 0444, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir top;
    testutil::chmodpath(top.path(), 0755);
    const std::string dir = top / "d", file = dir + "/f", journals = top / "data";
    testutil::makedirs(journals);
    testutil::chownall(journals, kUs, kOurs);
    testutil::makedirs(dir);
    testutil::writefile(file, "old content");
    if (c.linked) {
      ASSERT_EQ(::link(file.c_str(), (dir + "/g").c_str()), 0);
    }
    testutil::chownall(dir, c.fileuid, c.filegid);
    testutil::chmodpath(file, c.filemode);
    testutil::chmodpath(dir, c.dirmode);
    const struct stat before = statof(file);

    // What --check predicts, before the real thing.
    EXPECT_TRUE(testutil::asnobody([&] {
      Method method;
      int e = probe(file, &method, journals);
      return (e == 0) == c.ok && (e != 0 || (method == Method::replace) == c.replaced);
    }));
    bool ok = testutil::asnobody([&] { return write(file, "new", 0644, nullptr, journals) == 0; });
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(testutil::readfile(file), c.ok ? "new" : "old content");
    const struct stat after = statof(file);
    EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (c.linked) {
      EXPECT_EQ(testutil::readfile(dir + "/g"), c.ok ? "new" : "old content");
    }
    EXPECT_EQ(testutil::listdir(dir).size(), c.linked ? 2u : 1u);
  }
}

// Written in place on a full disk: the room is reserved before the file is
// touched, so the old content stays whole.
TEST(Disk, InPlaceOnAFullDiskKeepsTheOldContent) {
  testutil::TempDir dir;
  const std::string old(10000, 'o');
  std::string outcome = testutil::inownmounts([&] {
    if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0) return false;
    testutil::writefile(dir / "a", old);
    if (::link((dir / "a").c_str(), (dir / "b").c_str()) != 0) return false;
    int filler = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(4096, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);
    Method predicted = Method::create;
    int foreseen = probe(dir / "a", &predicted);
    // With fallocate, and without it (room is then taken by writing the tail).
    for (long fallocate : {0L, 1L}) {
      FaultSys faults({.fallocate = fallocate, .err = EOPNOTSUPP});
      RealDisk disk(dir.path(), me(), faults);
      std::unique_ptr<Pending> pending;
      int e = disk.prepare(dir / "a", 0644, Content::text(std::string(40000, 'n')), &pending);
      std::fprintf(stderr, "fallocate fault %ld: %s\n", fallocate, std::strerror(e));
      if (e != ENOSPC || testutil::readfile(dir / "a") != old ||
          testutil::readfile(dir / "b") != old || testutil::listdir(dir.path()).size() != 3)
        return false;
    }
    return foreseen == ENOSPC;
  });
  if (outcome.rfind("skip", 0) == 0) GTEST_SKIP() << outcome;
  EXPECT_EQ(outcome, "");
}

// An access list is part of a file: a replacement would not carry it.
TEST(Disk, FileWithAnAccessListIsWrittenInPlace) {
  testutil::TempDir dir;
  testutil::writefile(dir / "f", "old");
  const std::string setfacl = "setfacl -m u:65534:r '" + (dir / "f") + "'";
  if (testutil::shell(setfacl).status != 0) GTEST_SKIP() << "no setfacl, or no ACLs here";
  const ino_t before = statof(dir / "f").st_ino;
  Method predicted;
  ASSERT_EQ(probe(dir / "f", &predicted), 0);
  EXPECT_EQ(predicted, Method::inplace);
  ASSERT_TRUE(replace(dir / "f", "new"));
  EXPECT_EQ(testutil::readfile(dir / "f"), "new");
  EXPECT_EQ(statof(dir / "f").st_ino, before);
  EXPECT_GT(::getxattr((dir / "f").c_str(), "system.posix_acl_access", nullptr, 0), 0);
}

// An immutable or append-only file: no run can rewrite it, and the probe
// says so.
TEST(Disk, FrozenFiles) {
  testutil::TempDir dir;
  for (testutil::Frozen how : {testutil::Frozen::kImmutable, testutil::Frozen::kAppendOnly}) {
    SCOPED_TRACE(how == testutil::Frozen::kImmutable ? "immutable" : "append-only");
    testutil::writefile(dir / "f", "old");
    if (int e = testutil::freeze(dir / "f", how)) GTEST_SKIP() << "no such flag here: " << e;
    Method method;
    EXPECT_EQ(probe(dir / "f", &method), EPERM);
    EXPECT_FALSE(replace(dir / "f", "new"));
    EXPECT_EQ(testutil::readfile(dir / "f"), "old");
    ASSERT_EQ(testutil::thaw(dir / "f"), 0);
  }
}

TEST(Disk, NewFileInADirectoryThatCannotBeWritten) {
  testutil::TempDir top;
  testutil::chmodpath(top.path(), 0755);
  testutil::makedirs(top / "d");
  testutil::chmodpath(top / "d", 0555);
  EXPECT_FALSE(testutil::asnobody([&] { return replace(top / "d/new", "x"); }));
  EXPECT_TRUE(testutil::asnobody([&] {
    Method method;
    return probe(top / "d/new", &method) == EACCES;
  }));
  EXPECT_FALSE(testutil::exists(top / "d/new"));
}

}  // namespace
}  // namespace clanrank
