// A run started by root on an installation that another account owns: it
// must act as that account, so links planted in the installation reach
// nothing that account could not reach itself.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "fixtures.h"
#include "testutil.h"

namespace {

using testutil::Install;

using testutil::kNextMonday;

struct Planted {
  testutil::TempDir victims;  // root's own, 0700: only root reaches in
  Planted() {
    testutil::writefile(victims / "target", "victim bytes");
    testutil::writefile(victims / "secret", "SECRET-of-root\n");
    testutil::chmodpath(victims / "secret", 0600);
  }
};

// An installation of three users, owned by nobody, reachable by nobody.
void ownedbynobody(Install& in) {
  in.users(
      {{.ulbytes = 500, .stamp = 1}, {.ulbytes = 300, .stamp = 2}, {.ulbytes = 1, .stamp = 3}});
  in.weekbase(testutil::day("2026-12-21"), {});
  in.group(1, "Elite\n");
  testutil::chownall(in.root(), testutil::kNobody, testutil::kNogroup);
  testutil::chmodpath(in.root(), 0755);
}

std::vector<std::string> args(const Install& in) {
  return {"-o", in.path("all"), "-w", in.path("week")};
}

TEST(RootRun, PlantedLinksReachNothingOfRoot) {
  struct Case {
    const char* what;
    const char* link;    // in the installation
    const char* target;  // in the victims' directory
    int status;
    const char* error;  // in stderr
  } cases[] = {
      {"group table to a file of root", "data/clanrank.dat", "target", 1,
       "Can't generate clanrank!: Permission denied"},
      {"group table dangling into root's directory", "data/clanrank.dat", "new", 1,
       "Can't generate clanrank!: Permission denied"},
      {"report to a file of root", "all.gfx", "target", 1, "all.gfx: Permission denied"},
      {"membership file to a secret of root", "users/0/group.dat", "secret", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Planted planted;
    Install in;
    testutil::makedirs(in.path("users/0"));
    ASSERT_EQ(::symlink((planted.victims / c.target).c_str(), in.path(c.link).c_str()), 0);
    ownedbynobody(in);

    testutil::Result r = testutil::runbinary(args(in), in.root());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(testutil::readfile(planted.victims / "target"), "victim bytes");
    EXPECT_FALSE(testutil::exists(planted.victims / "new"));
    for (const char* output : {"data/clanrank.dat", "all.gfx", "all.txt", "week.txt"})
      EXPECT_EQ(in.read(output).find("SECRET"), std::string::npos) << output;
  }
}

// A device of root's, planted as the group table: nobody may open it.
TEST(RootRun, PlantedDeviceIsNotOpened) {
  Install in;
  ownedbynobody(in);
  const std::string node = in.path("disk");
  if (::mknod(node.c_str(), S_IFBLK | 0600, makedev(7, 250)) != 0)
    GTEST_SKIP() << "cannot make a device node here";
  ASSERT_EQ(::chown(node.c_str(), 0, 0), 0);
  ASSERT_EQ(::symlink(node.c_str(), in.path("data/clanrank.dat").c_str()), 0);
  ASSERT_EQ(::lchown(in.path("data/clanrank.dat").c_str(), testutil::kNobody, testutil::kNogroup),
            0);
  testutil::Result r = testutil::runbinary(args(in), in.root());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't generate clanrank!: Permission denied\n");
}

TEST(RootRun, FilesAndTheCommandBelongToTheOwner) {
  Install in;
  in.config("MSGCOM 'id -u >" + in.path("uid") + "; id -G >" + in.path("gids") +
            "; echo $HOME $USER $LOGNAME >" + in.path("env") + "'\n");
  ownedbynobody(in);
  testutil::Result r = testutil::runbinary(args(in), in.root(), kNextMonday);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(in.read("uid"), "65534\n");
  EXPECT_EQ(in.read("gids"), "65534\n");  // nogroup alone: no group of root's kept
  EXPECT_EQ(in.read("env"), "/nonexistent nobody nobody\n");
  for (const char* made : {"data/clanrank.dat", "data/clanrank.week", "all.gfx", "week.txt"}) {
    struct stat st;
    ASSERT_EQ(::stat(in.path(made).c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_uid, testutil::kNobody) << made;
  }
}

// Whatever root's caller left open (a log, a lock of its own) stays with
// root, and so do the run's lock and the week base it writes: the owner's
// command gets none of them, and no supplementary group of root's.
TEST(RootRun, TheCommandGetsNothingElseOfRoots) {
  Planted planted;
  Install in;
  in.config("MSGCOM 'ls -l /proc/$$/fd >" + in.path("fds") + "; id -G >" + in.path("gids") +
            "; echo owned >&42'\n");
  ownedbynobody(in);
  // A second name, so that the new week base is written in place: its
  // descriptor is open while the command runs.
  ASSERT_EQ(::link(in.path("data/clanrank.week").c_str(), in.path("weeklink").c_str()), 0);
  int kept = ::open((planted.victims / "target").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(kept, 0);
  ASSERT_EQ(::dup2(kept, 42), 42);
  ::close(kept);
  gid_t saved[64];
  int nsaved = ::getgroups(64, saved);
  const gid_t roots[] = {0, 4};
  ASSERT_EQ(::setgroups(2, roots), 0);
  testutil::Result r = testutil::runbinary(args(in), in.root(), kNextMonday);
  (void)::setgroups(static_cast<std::size_t>(nsaved), saved);
  ::close(42);
  ASSERT_EQ(r.status, 0) << r.err;
  // Beside the standard three, only what the shell and the test's clock
  // library open for themselves: nothing of root's caller, no lock, no base.
  const std::string fds = in.read("fds");
  EXPECT_EQ(fds.find(planted.victims.path()), std::string::npos) << fds;
  EXPECT_EQ(fds.find(in.path("data")), std::string::npos) << fds;
  EXPECT_EQ(in.read("gids"), "65534\n");
  EXPECT_EQ(testutil::readfile(planted.victims / "target"), "victim bytes");
}

// No passwd entry for the owner: the directory's group alone.
TEST(RootRun, OwnerWithoutAnAccount) {
  Install in;
  in.config("MSGCOM 'id -u >" + in.path("uid") + "; id -G >" + in.path("gids") + "'\n");
  ownedbynobody(in);
  testutil::chownall(in.root(), 54321, 54322);
  testutil::Result r = testutil::runbinary(args(in), in.root(), kNextMonday);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(in.read("uid"), "54321\n");
  EXPECT_EQ(in.read("gids"), "54322\n");
}

// An installation that root owns is run as root.
TEST(RootRun, RootsOwnInstallationStaysRoot) {
  Install in;
  in.users({{.ulbytes = 1, .stamp = 1}});
  in.config("MSGCOM 'id -u >" + in.path("uid") + "'\n");
  in.weekbase(testutil::day("2026-12-21"), {});
  testutil::Result r = testutil::runbinary(args(in), in.root(), kNextMonday);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(in.read("uid"), "0\n");
}

// Staying root, the run follows no link among the membership files: only
// root can have made them, but root may not know what they point at now.
TEST(RootRun, RootsOwnInstallationFollowsNoMembershipLink) {
  Planted planted;
  testutil::writefile(planted.victims / "group", "Linked\n");
  Install in;
  in.users({{.ulbytes = 5, .stamp = 1},
            {.ulbytes = 7, .stamp = 2},
            {.ulbytes = 9, .stamp = 3},
            {.ulbytes = 11, .stamp = 4},
            {.ulbytes = 13, .stamp = 5}});
  in.group(0, "Plain\n");
  testutil::makedirs(in.path("users/1"));
  ASSERT_EQ(::symlink((planted.victims / "group").c_str(), in.path("users/1/group.dat").c_str()),
            0);
  testutil::makedirs(in.path("elsewhere"));
  testutil::writefile(in.path("elsewhere/group.dat"), "Linked\n");
  ASSERT_TRUE(testutil::removetree(in.path("users/2")).ok());
  ASSERT_EQ(::symlink(in.path("elsewhere").c_str(), in.path("users/2").c_str()), 0);
  ASSERT_TRUE(testutil::removetree(in.path("users/3")).ok());
  ASSERT_EQ(::symlink("0", in.path("users/3").c_str()), 0);  // a link that stays below users/
  testutil::makedirs(in.path("users/4"));
  ASSERT_EQ(::link(in.path("elsewhere/group.dat").c_str(), in.path("users/4/group.dat").c_str()),
            0);  // a second name of a file elsewhere
  testutil::Result r = testutil::runbinary({"-o", in.path("all")}, in.root());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(in.read("data/clanrank.dat"), testutil::groupbytes("Plain", 5, 0, 0, 0, 0, 1));
}

TEST(RootRun, DataDirectoryMissing) {
  Install in;
  ::rmdir(in.path("data").c_str());
  testutil::Result r = testutil::runbinary(args(in), in.root());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't open userbase!: No such file or directory\n");
  EXPECT_FALSE(testutil::exists(in.path("all.gfx")));
}

}  // namespace
