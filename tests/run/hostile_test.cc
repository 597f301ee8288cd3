// The real binary against hostile membership files and against a second run
// on the same installation at the same time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "testutil.h"

namespace {

using testutil::Install;

TEST(Hostile, MembershipFilesOfEveryKind) {
  Install in;
  std::vector<testutil::User> users(8, testutil::User{.ulbytes = 1});
  in.users(users);
  in.group(0, std::string(1 << 20, 'L') + "\n");  // a very long line
  in.group(1, std::string("\x00\xff\xfe\x1b[m\x80garbage", 13));
  in.group(2, "");
  ::unlink(in.path("users/2/group.dat").c_str());
  ASSERT_EQ(::mkfifo(in.path("users/2/group.dat").c_str(), 0644), 0);  // nobody writes to it
  testutil::makedirs(in.path("users/3"));
  ASSERT_EQ(::symlink("/dev/zero", in.path("users/3/group.dat").c_str()), 0);  // endless
  in.group(4, std::string(29, 'L') + "x\n");  // shares the long line's group
  in.group(5, "%s%s%s%s%n\n");
  testutil::makedirs(in.path("users/6/group.dat"));  // a directory

  testutil::Result r = testutil::runbinary({"-o", in.path("all")}, in.root());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string table = in.read("data/clanrank.dat");
  ASSERT_EQ(table.size(), 3u * 56);  // the long name, the empty name, the %-name
  EXPECT_EQ(table.substr(0, 30), std::string(29, 'L') + '\0');
  EXPECT_EQ(table.substr(54, 2), testutil::le(2, 2));       // two members
  EXPECT_EQ(table.substr(56, 1), std::string(1, '\0'));     // user 1: a NUL first: the empty name
  EXPECT_EQ(table.substr(56 + 54, 2), testutil::le(2, 2));  // with /dev/zero's user 3
  EXPECT_EQ(table.substr(112, 12), std::string("%s%s%s%s%n\0", 11) + '\0');
  EXPECT_NE(in.read("all.txt").find("%s%s%s%s%n"), std::string::npos);
}

// Two runs at once: whichever finishes last, every file is one run's
// complete output, never a mix of both.
TEST(Hostile, TwoRunsAtOnce) {
  Install in;
  std::vector<testutil::User> users;
  for (std::uint32_t n = 0; n < 3000; ++n) users.push_back({.ulbytes = n * 1000 + 1, .stamp = n});
  in.users(users);
  for (int n = 0; n < 3000; n += 3) in.group(n, "Group " + std::to_string(n % 40) + "\n");
  auto args = [&](const char* lines) {
    return std::vector<std::string>{"-l", lines, "-o", in.path("all"), "-w", in.path("week")};
  };
  // What each run writes on its own.
  ASSERT_EQ(testutil::runbinary(args("5"), in.root()).status, 0);
  const std::string five = in.read("all.txt"), fiveweek = in.read("week.gfx");
  ASSERT_EQ(testutil::runbinary(args("40"), in.root()).status, 0);
  const std::string forty = in.read("all.txt"), fortyweek = in.read("week.gfx");
  const std::string table = in.read("data/clanrank.dat"), base = in.read("data/clanrank.week");
  ASSERT_NE(five, forty);

  for (int round = 0; round < 10; ++round) {
    testutil::Result a, b;
    std::thread one([&] { a = testutil::runbinary(args("5"), in.root()); });
    std::thread two([&] { b = testutil::runbinary(args("40"), in.root()); });
    one.join();
    two.join();
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    std::string all = in.read("all.txt"), week = in.read("week.gfx");
    EXPECT_TRUE(all == five || all == forty);
    EXPECT_TRUE(week == fiveweek || week == fortyweek);
    EXPECT_EQ(in.read("data/clanrank.dat"), table);
    EXPECT_EQ(in.read("data/clanrank.week"), base);
    for (const std::string& name : testutil::listdir(in.path("data")))
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

}  // namespace
