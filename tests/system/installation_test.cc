// The binary as boards really set it up, prepared by root and run as
// another user: directories the run may search but not list or write, files
// it may write in directories it may not, hard links, long names; and FIFOs
// in place of every file it reads or writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "fixtures.h"
#include "testutil.h"

namespace {

using testutil::Install;

const char* kWednesday = "2026-12-23 12:00:00";
using testutil::kNextMonday;
using testutil::withroot;

// Two users of one group and a base from this week's Monday; the whole tree
// belongs to root and is readable by everyone.
void boardofroot(Install& in) {
  in.users({{.ulbytes = 5000, .stamp = 1}, {.ulbytes = 3000, .stamp = 2}});
  in.weekbase(testutil::day("2026-12-21"), {{.ulbytes = 1000, .stamp = 1}, {.stamp = 2}});
  in.group(0, "Elite\n");
  in.group(1, "elite\n");
  testutil::chmodpath(in.root(), 0755);
}

struct stat statof(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// A users/ directory nobody may search but not list: every membership file
// is still found.
TEST(AsAnotherUser, SearchOnlyUsersDirectory) {
  Install in;
  boardofroot(in);
  testutil::makedirs(in.path("out"));
  testutil::chownall(in.path("data"), testutil::kNobody, testutil::kNogroup);
  testutil::chownall(in.path("out"), testutil::kNobody, testutil::kNogroup);
  testutil::chmodpath(in.path("users"), 0711);
  testutil::Result r = testutil::runbinary({"-o", in.path("out/all")}, in.root(), kWednesday, true);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(in.read("out/all.txt").find("01. Elite      "), std::string::npos)
      << in.read("out/all.txt");
}

// Files of root's that the run may write, in a report directory of root's
// (0555) and in a data/ the run may write: everything is written in place,
// behind a journal in data/; the week still rolls over and the command
// still runs, and every file keeps its owner and mode. Without a data/ to
// keep its journal in, nothing is written in place.
TEST(AsAnotherUser, DirectoriesItMayNotWrite) {
  Install in;
  boardofroot(in);
  in.config("MSGCOM 'echo posted >>" + in.path("log/posts") + "'\n");
  testutil::makedirs(in.path("log"));
  testutil::chownall(in.path("log"), testutil::kNobody, testutil::kNogroup);
  testutil::makedirs(in.path("out"));
  const char* files[] = {"data/clanrank.dat", "data/clanrank.week", "out/all.gfx",
                         "out/all.txt",       "out/week.gfx",       "out/week.txt"};
  for (const char* f : files) {
    if (!testutil::exists(in.path(f))) testutil::writefile(in.path(f), "old");
    testutil::chmodpath(in.path(f), 0666);
  }
  testutil::chmodpath(in.path("out"), 0555);
  ASSERT_EQ(::link(in.path("out/all.txt").c_str(), in.path("shown.txt").c_str()), 0);
  const ino_t weekinode = statof(in.path("data/clanrank.week")).st_ino;

  testutil::chmodpath(in.path("data"), 0555);
  testutil::Result r =
      testutil::runbinary({"-o", in.path("out/all")}, in.root(), kNextMonday, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't generate clanrank!: Permission denied\n");
  EXPECT_EQ(in.read("data/clanrank.dat"), "old");

  ASSERT_EQ(::chown(in.path("data").c_str(), testutil::kNobody, testutil::kNogroup), 0);
  testutil::chmodpath(in.path("data"), 0755);
  r = testutil::runbinary({"-o", in.path("out/all"), "-w", in.path("out/week")}, in.root(),
                          kNextMonday, true);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(in.read("log/posts"), "posted\n");
  EXPECT_EQ(in.read("data/clanrank.week").substr(0, 4),
            testutil::le(static_cast<std::uint32_t>(testutil::day("2026-12-28")), 4));
  EXPECT_EQ(statof(in.path("data/clanrank.week")).st_ino, weekinode);
  EXPECT_NE(in.read("out/week.txt").find("01. Elite"), std::string::npos);
  EXPECT_EQ(in.read("shown.txt"), in.read("out/all.txt"));  // both names show the new text
  for (const char* f : files) {
    struct stat st = statof(in.path(f));
    EXPECT_EQ(st.st_uid, 0u) << f;
    EXPECT_EQ(st.st_mode & 07777, 0666u) << f;
  }
  ASSERT_EQ(::chown(in.path("data").c_str(), 0, 0), 0);
  // Nothing left behind: the three files and the kept weeks.
  std::vector<std::string> left = testutil::listdir(in.path("data"));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{"clanrank.dat", "clanrank.week", "userbase.dat", "weeks"}));
}

// Nothing the run may neither replace nor write: it fails as it always did.
TEST(AsAnotherUser, ReportItMayNeitherReplaceNorWrite) {
  Install in;
  boardofroot(in);
  testutil::chownall(in.path("data"), testutil::kNobody, testutil::kNogroup);
  testutil::makedirs(in.path("out"));
  testutil::chmodpath(in.path("out"), 0555);
  testutil::Result r = testutil::runbinary({"-o", in.path("out/all")}, in.root(), kWednesday, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "clanrank: Can't write report " + in.path("out/all.gfx") + ": Permission denied\n");
}

TEST(Installation, ReportNameNearTheFileNameLimit) {
  Install in;
  boardofroot(in);
  const std::string base = in.path(std::string(250, 'g'));
  testutil::Result r = testutil::runbinary({"-o", base, "-w", base + "w"}, in.root(), kWednesday);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(testutil::readfile(base + ".txt").find("Elite"), std::string::npos);
  EXPECT_NE(testutil::readfile(base + "w.gfx").find("Elite"), std::string::npos);
}

// A FIFO in place of a file the run reads or writes fails the run with that
// file's message at once, whether or not anyone holds its other end.
TEST(Installation, FifosNeverHoldTheRunUp) {
  struct Case {
    const char* file;
    const char* message;  // '@' stands for the installation's root
  } cases[] = {
      {"configs/bx-clanrank.cfg", "clanrank: Can't read configfile @/configs/bx-clanrank.cfg"},
      {"data/userbase.dat", "Can't open userbase!"},
      {"data/clanrank.week", "clanrank: Can't read weekbase @/data/clanrank.week"},
      {"data/clanrank.dat", "Can't generate clanrank!"},
      {"all.gfx", "clanrank: Can't write report @/all.gfx"},
  };
  for (const Case& c : cases) {
    for (bool reader : {false, true}) {
      SCOPED_TRACE(std::string(c.file) + (reader ? " with a reader" : ""));
      Install in;
      boardofroot(in);
      ::unlink(in.path(c.file).c_str());
      ASSERT_EQ(::mkfifo(in.path(c.file).c_str(), 0666), 0);
      int held = reader ? ::open(in.path(c.file).c_str(), O_RDWR | O_NONBLOCK) : -1;
      testutil::Result r = testutil::runbinary({"-o", in.path("all")}, in.root(), kWednesday);
      if (held >= 0) ::close(held);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, withroot(c.message, in.root()) + ": No such device or address\n");
    }
  }
}

}  // namespace
