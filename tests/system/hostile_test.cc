// The real binary against hostile membership files and against a second run
// on the same installation at the same time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "testutil.h"

namespace {

using testutil::Install;

constexpr std::size_t kHeaderBytes = 1 << 18;
constexpr int kRounds = 10;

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
  // Endless, and a character device: refused unread, as a terminal is.
  if (int e = testutil::makedevice(in.path("zero"), testutil::Device::kZero))
    GTEST_SKIP() << "no device node here: " << std::strerror(e);
  ASSERT_EQ(::symlink(in.path("zero").c_str(), in.path("users/3/group.dat").c_str()), 0);
  in.group(4, std::string(29, 'L') + "x\n");  // shares the long line's group
  in.group(5, "%s%s%s%s%n\n");
  testutil::makedirs(in.path("users/6/group.dat"));  // a directory
  // The board's own installation: a root run acts as its owner, who may
  // link anywhere (a run that stays root follows no link: identity_test).
  testutil::chownall(in.root(), testutil::kNobody, testutil::kNogroup);
  testutil::chmodpath(in.root(), 0755);

  testutil::Result r = testutil::runbinary({"-o", in.path("all")}, in.root());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string table = in.read("data/clanrank.dat");
  ASSERT_EQ(table.size(), 3u * 56);  // the long name, the empty name, the %-name
  EXPECT_EQ(table.substr(0, 30), std::string(29, 'L') + '\0');
  EXPECT_EQ(table.substr(54, 2), testutil::le(2, 2));       // two members
  EXPECT_EQ(table.substr(56, 1), std::string(1, '\0'));     // user 1: a NUL first: the empty name
  EXPECT_EQ(table.substr(56 + 54, 2), testutil::le(1, 2));  // without the zero device's user 3
  EXPECT_EQ(table.substr(112, 12), std::string("%s%s%s%s%n\0", 11) + '\0');
  EXPECT_NE(in.read("all.txt").find("%s%s%s%s%n"), std::string::npos);
}

// Two roots on one data directory: the same user base and week base, and
// one group table file, but membership files and templates of their own.
// Both write their reports to the same paths below the shared directory.
class SharedData {
 public:
  SharedData() {
    testutil::makedirs(shared / "data");
    for (Install* in : {&one, &two}) {
      if (::rmdir(in->path("data").c_str()) != 0 ||
          ::symlink((shared / "data").c_str(), in->path("data").c_str()) != 0)
        throw std::runtime_error("cannot link " + in->path("data"));
    }
    std::vector<testutil::User> users;
    for (std::uint32_t n = 0; n < 3000; ++n) users.push_back({.ulbytes = n * 1000 + 1, .stamp = n});
    one.users(users);
    one.weekbase(testutil::day("2026-12-21"), {});  // this week: every user's whole counters
    for (int n = 0; n < 3000; n += 3) one.group(n, "One " + std::to_string(n % 40) + "\n");
    for (int n = 0; n < 3000; n += 2) two.group(n, "Two " + std::to_string(n % 70) + "\n");
    // Large reports keep the runs writing long enough to meet each other.
    one.config("HEADER '" + std::string(kHeaderBytes, 'A') + "\n'\n");
    two.config("HEADER '" + std::string(kHeaderBytes / 2, 'B') + "\n'\n");
  }
  testutil::Result run(const Install& in, const char* lines) const {
    return testutil::runbinary({"-l", lines, "-o", shared / "all", "-w", shared / "week"},
                               in.root(), "2026-12-23 12:00:00");
  }
  std::vector<std::string> files() const {
    std::vector<std::string> f;
    for (const char* name : kWritten) f.push_back(testutil::readfile(shared / name));
    return f;
  }
  static constexpr const char* kWritten[] = {"data/clanrank.dat", "all.gfx", "all.txt", "week.gfx",
                                             "week.txt"};
  testutil::TempDir shared;
  Install one, two;
};

// Names the first file in `now` that is neither run's complete output.
std::string torn(const std::vector<std::string>& now, const std::vector<std::string>& ones,
                 const std::vector<std::string>& twos) {
  for (std::size_t f = 0; f < now.size(); ++f)
    if (now[f] != ones[f] && now[f] != twos[f])
      return std::string(SharedData::kWritten[f]) + ": " + std::to_string(now[f].size()) + " bytes";
  return "";
}

// Two runs at once, each with its own row limit, while the board reads the
// files: at every moment and whichever run finishes last, every file is one
// run's complete output, never a mix of both nor half of one.
TEST(Hostile, TwoRunsAtOnce) {
  SharedData s;
  // What each run writes on its own.
  ASSERT_EQ(s.run(s.one, "5").status, 0);
  const std::vector<std::string> ones = s.files();
  ASSERT_EQ(s.run(s.two, "40").status, 0);
  const std::vector<std::string> twos = s.files();
  for (std::size_t f = 0; f < ones.size(); ++f) ASSERT_NE(ones[f], twos[f]) << f;
  const std::string base = testutil::readfile(s.shared / "data/clanrank.week");

  std::atomic<bool> stop = false;
  std::string seen;  // the first torn file the board read
  std::thread board([&] {
    while (!stop && seen.empty()) seen = torn(s.files(), ones, twos);
  });
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    testutil::Result a, b;
    std::thread first([&] { a = s.run(s.one, "5"); });
    std::thread second([&] { b = s.run(s.two, "40"); });
    first.join();
    second.join();
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(torn(s.files(), ones, twos), "");
    EXPECT_EQ(testutil::readfile(s.shared / "data/clanrank.week"), base);
    for (const std::string& dir : {s.shared / "data", s.shared.path()})
      for (const std::string& name : testutil::listdir(dir))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
  stop = true;
  board.join();
  EXPECT_EQ(seen, "") << "read by the board";
}

}  // namespace
