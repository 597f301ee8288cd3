// The helpers that keep the suite harmless, held to what they promise. Each
// case is built so that a helper that broke its promise would harm only
// what the case made itself: a decoy beside the test's root, a child of
// its own, signal 0 (which delivers nothing) for processes not its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "testutil.h"

namespace {

// A directory with one file beside the test's root, which no removal of
// the test's may touch; removed by hand at the end of the scope.
class Decoy {
 public:
  Decoy() {
    const std::string root = testutil::testroot();
    std::string templ = root.substr(0, root.rfind('/')) + "/clanrank-decoy-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = templ;
    testutil::writefile(file(), "keep");
  }
  ~Decoy() {
    (void)::unlink(file().c_str());
    (void)::unlink((dir + "/node").c_str());  // there only if a refusal failed
    (void)::rmdir(dir.c_str());
  }
  std::string file() const { return dir + "/keep"; }
  std::string name() const { return dir.substr(dir.rfind('/') + 1); }
  std::string dir;
};

TEST(RemoveTree, RefusesWhatIsNotTheTestsOwn) {
  Decoy decoy;
  testutil::TempDir t;
  ASSERT_EQ(::symlink(decoy.dir.c_str(), (t / "link").c_str()), 0);
  const std::string root = testutil::testroot();
  const struct {
    const char* what;
    std::string path;
    int err;
  } cases[] = {
      {"empty", "", EPERM},
      {"relative", "keep", EPERM},
      {"outside the root", decoy.dir, EPERM},
      {"its file", decoy.file(), EPERM},
      {"out through ..", t.path() + "/../../" + decoy.name(), EPERM},
      {"through a link", t / "link/keep", EPERM},
      {"the root itself", root, EPERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(testutil::removetree(c.path).err, c.err);
    EXPECT_EQ(testutil::readfile(decoy.file()), "keep");
  }
  // A link is removed itself, never what it points to.
  EXPECT_TRUE(testutil::removetree(t / "link").ok());
  EXPECT_FALSE(testutil::exists(t / "link"));
  EXPECT_EQ(testutil::readfile(decoy.file()), "keep");
  EXPECT_TRUE(testutil::exists(root));
}

TEST(RemoveTree, RemovesFrozenAndDeepTrees) {
  testutil::TempDir t;
  testutil::makedirs(t / "a/b");
  testutil::writefile(t / "a/b/frozen", "x");
  testutil::writefile(t / "a/growing", "x");
  testutil::makedirs(t / "a/locked");
  testutil::writefile(t / "a/locked/inside", "x");
  const int frozen = testutil::freeze(t / "a/b/frozen", testutil::Frozen::kImmutable);
  if (frozen == 0) {
    ASSERT_EQ(testutil::freeze(t / "a/growing", testutil::Frozen::kAppendOnly), 0);
    ASSERT_EQ(testutil::freeze(t / "a/locked", testutil::Frozen::kImmutable), 0);
    EXPECT_NE(::unlink((t / "a/b/frozen").c_str()), 0);  // frozen indeed
  }
  // Deeper than PATH_MAX: removed through descriptors, not paths.
  const std::string name(200, 'd');
  std::string deep = t / "deep";
  testutil::makedirs(deep);
  int fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 25 && fd >= 0; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  ::close(fd);
  const testutil::Removal r = testutil::removetree(t.path());
  EXPECT_TRUE(r.ok()) << r.path << ": " << std::strerror(r.err);
  EXPECT_FALSE(testutil::exists(t.path()));
  if (frozen != 0) GTEST_SKIP() << "no immutable files here: " << std::strerror(frozen);
}

// What another file system holds below a test's directory is not the
// test's to remove: the mount stays whole, and the removal says so.
TEST(RemoveTree, StopsAtAnotherFileSystem) {
  testutil::TempDir t;
  testutil::makedirs(t / "mnt");
  const std::string outcome = testutil::inownmounts([&] {
    if (::mount("tmpfs", (t / "mnt").c_str(), "tmpfs", 0, "size=64k") != 0) return false;
    testutil::writefile(t / "mnt/kept", "kept");
    const testutil::Removal r = testutil::removetree(t.path());
    return r.err == EXDEV && r.path == t / "mnt" && testutil::readfile(t / "mnt/kept") == "kept";
  });
  if (outcome.rfind("skip", 0) == 0) GTEST_SKIP() << outcome;
  EXPECT_EQ(outcome, "");
}

TEST(MakeDevice, OnlyBelowTheTestsRoot) {
  testutil::TempDir t;
  Decoy decoy;
  EXPECT_EQ(testutil::makedevice(decoy.dir + "/node", testutil::Device::kNull), EPERM);
  EXPECT_EQ(
      testutil::makedevice(t.path() + "/../../" + decoy.name() + "/node", testutil::Device::kNull),
      EPERM);
  EXPECT_FALSE(testutil::exists(decoy.dir + "/node"));
  const int e = testutil::makedevice(t / "zero", testutil::Device::kZero);
  if (e != 0) GTEST_SKIP() << "no device node here: " << std::strerror(e);
  struct stat st;
  ASSERT_EQ(::lstat((t / "zero").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  const int fd = ::open((t / "zero").c_str(), O_RDONLY | O_CLOEXEC);
  char bytes[4] = {1, 1, 1, 1};
  EXPECT_EQ(::read(fd, bytes, sizeof bytes), 4);
  EXPECT_EQ(std::string(bytes, 4), std::string(4, '\0'));
  ::close(fd);
}

// An image of the test's own, and only that, is mounted; its loop device
// lets go of it however the child that holds the mount ends, killed too.
TEST(MountExt4, OnlyTheTestsOwnAndReleasedWhateverEndsTheMount) {
  testutil::TempDir t;
  Decoy decoy;
  testutil::makedirs(t / "fs");
  EXPECT_EQ(
      testutil::mountext4(decoy.dir + "/image", t / "fs", 1 << 20, 1024, 0).rfind("refused", 0),
      0u);
  EXPECT_EQ(testutil::mountext4(t.path() + "/../../" + decoy.name() + "/image", t / "fs", 1 << 20,
                                1024, 0)
                .rfind("refused", 0),
            0u);
  EXPECT_FALSE(testutil::exists(decoy.dir + "/image"));
  EXPECT_FALSE(testutil::imagereleased(decoy.dir + "/image"));
  const std::string outcome = testutil::inownmounts([&] {
    const std::string m = testutil::mountext4(t / "image", t / "fs", 8 << 20, 1024, 0);
    testutil::writefile(t / "mounted", m);
    if (!m.empty()) return m.rfind("skip", 0) == 0;
    testutil::writefile(t / "fs/inside", "x");
    ::raise(SIGKILL);  // ends with the mount in place
    return false;
  });
  const std::string mounted = testutil::readfile(t / "mounted");
  EXPECT_TRUE(testutil::imagereleased(t / "image"));
  if (outcome.rfind("skip", 0) == 0 || mounted.rfind("skip", 0) == 0)
    GTEST_SKIP() << outcome << mounted;
  EXPECT_EQ(mounted, "");
  EXPECT_EQ(outcome, "failed (see the child's lines above)");  // killed
  EXPECT_FALSE(testutil::exists(t / "fs/inside")) << "the mount outlived the child";
}

// Signal 0 delivers nothing: a helper that wrongly let it through would
// still harm no process that is not the test's.
TEST(SignalChild, OnlyToChildrenNotYetReaped) {
  const pid_t child = testutil::spawnchild({"/bin/sleep", "30"}, {}, {}, true);
  ASSERT_GT(child, 1);
  const struct {
    const char* what;
    pid_t pid;
    bool group;
    int err;
  } cases[] = {
      {"no pid", 0, false, ESRCH},
      {"every process", -1, false, ESRCH},
      {"init", 1, true, ESRCH},
      {"this process", ::getpid(), false, ESRCH},
      {"its parent", ::getppid(), true, ESRCH},
      {"the child", child, false, 0},
      {"the child's group", child, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(testutil::signalchild(c.pid, 0, c.group), c.err);
  }
  EXPECT_EQ(testutil::signalchild(child, SIGKILL, true), 0);
  EXPECT_EQ(testutil::waitchild(child).code(), 128 + SIGKILL);
  EXPECT_EQ(testutil::signalchild(child, 0, false), ESRCH);  // reaped: no longer ours
}

TEST(WaitChild, AChildThatOverstaysIsKilledAndReaped) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = testutil::spawnchild({"/bin/sleep", "30"}, {}, {}, true);
  ASSERT_GT(child, 1);
  const testutil::Ended ended = testutil::waitchild(child, std::chrono::milliseconds(200));
  EXPECT_TRUE(ended.reaped);
  EXPECT_TRUE(ended.overstayed);
  EXPECT_EQ(ended.code(), 128 + SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // One that is not a child is no wait at all.
  const testutil::Ended none = testutil::waitchild(::getppid(), std::chrono::seconds(30));
  EXPECT_FALSE(none.reaped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A grandchild in a session of its own, whose parent is gone, is adopted
// by the test process and ended by the sweep.
TEST(SweepChildren, EndsWhatAChildLeftRunning) {
  testutil::TempDir t;
  const pid_t child = testutil::forkchild();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const pid_t grandchild = testutil::forkchild();  // as a shell leaves a command behind
    if (grandchild == 0) {
      (void)::setsid();
      ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    testutil::writefile(t / "grandchild", std::to_string(grandchild));
    ::_exit(0);
  }
  ASSERT_EQ(testutil::waitchild(child).code(), 0);
  const pid_t grandchild = std::stoi(testutil::readfile(t / "grandchild"));
  EXPECT_EQ(testutil::signalchild(grandchild, 0, false), 0) << "adopted";
  const std::vector<std::string> swept = testutil::sweepchildren();
  ASSERT_EQ(swept.size(), 1u);
  EXPECT_EQ(swept[0].rfind(std::to_string(grandchild) + " ", 0), 0u) << swept[0];
  EXPECT_EQ(testutil::signalchild(grandchild, 0, false), ESRCH);
  EXPECT_TRUE(testutil::sweepchildren().empty());
}

}  // namespace
