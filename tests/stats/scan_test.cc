// The parallel membership scan gives exactly what the serial one gives, on
// either path (one by one, or io_uring): the same memberships in the same
// order, and so, through whole runs, the same group table and reports byte
// for byte.
#include "stats/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "run/run.h"
#include "testutil.h"

namespace clanrank {
namespace {

using testutil::Install;

// Installations of several shapes; each fills users 0 .. n-1.
struct Shape {
  const char* what;
  std::size_t users;
  void (*members)(Install& in, std::size_t users);
};

void nogroups(Install&, std::size_t) {}

void onegroup(Install& in, std::size_t users) {
  for (std::size_t n = 0; n < users; n += 2) in.group(static_cast<int>(n), "Solo\n");
}

// Many groups, spelt in case variants, a tenth of the users without a file
// and some without a directory.
void manygroups(Install& in, std::size_t users) {
  std::mt19937 rng(7);
  for (std::size_t n = 0; n < users; ++n) {
    if (rng() % 10 == 0) continue;
    std::string name = "Group " + std::to_string(rng() % 600);
    if (rng() % 3 == 0) name[0] = 'g';
    if (rng() % 5 == 0) name += "\r";
    if (rng() % 7 == 0) {
      testutil::makedirs(in.path("users/" + std::to_string(n)));
      continue;
    }
    in.group(static_cast<int>(n), name + "\n");
  }
}

void hostile(Install& in, std::size_t users) {
  manygroups(in, users);
  // A zero device of the test's own, as /dev/zero is; where none may be
  // made the links dangle, which the scan survives too.
  (void)testutil::makedevice(in.path("zero"), testutil::Device::kZero);
  for (std::size_t n = 3; n < users; n += 97) {
    std::string file = in.path("users/" + std::to_string(n) + "/group.dat");
    testutil::makedirs(in.path("users/" + std::to_string(n)));
    ::unlink(file.c_str());
    switch (n % 4) {
      case 0:
        ::mkfifo(file.c_str(), 0644);
        break;
      case 1:
        ::symlink(in.path("zero").c_str(), file.c_str());
        break;
      case 2:
        testutil::makedirs(file);
        break;
      default:
        testutil::writefile(file, std::string(5000, 'L') + "\n");
        break;
    }
  }
}

const Shape kShapes[] = {
    {"no users", 0, nogroups},
    {"no groups", 3000, nogroups},
    {"one group", 2 * MembershipScan::kBlockUsers + 1, onegroup},
    {"many groups", 5000, manygroups},
    {"hostile files", 4 * MembershipScan::kBlockUsers, hostile},
};

std::vector<testutil::User> accounts(std::size_t users) {
  std::vector<testutil::User> list;
  for (std::uint32_t n = 0; n < users; ++n)
    list.push_back({.ulbytes = 1000 + n * 37,
                    .dlbytes = n,
                    .ulfiles = static_cast<std::uint16_t>(n),
                    .stamp = n});
  return list;
}

// Both ways of reading the files, where this machine has io_uring.
std::vector<ScanPath> paths() {
  if (!uringusable()) {
    std::printf("io_uring is not to be had here: the files are read one by one only\n");
    return {ScanPath::threads};
  }
  return {ScanPath::threads, ScanPath::uring};
}

TEST(MembershipScan, BlocksInUserOrderWhateverTheThreads) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.what);
    Install in;
    shape.members(in, shape.users);
    int dir = ::open(in.path("users").c_str(), O_PATH | O_DIRECTORY);
    std::vector<Membership> serial;
    for (std::size_t n = 0; n < shape.users; ++n) serial.push_back(readmembership(dir, n));
    ::close(dir);
    const std::pair<unsigned, std::size_t> pools[] = {{1, 1}, {2, 2}, {3, 1}, {8, 3}, {8, 256}};
    for (auto [threads, ring] : pools)
      for (ScanPath path : paths()) {
        SCOPED_TRACE(std::to_string(threads) + " threads, ring of " + std::to_string(ring) +
                     (path == ScanPath::uring ? ", io_uring" : ", one by one"));
        MembershipScan scan(::open(in.path("users").c_str(), O_PATH | O_DIRECTORY), shape.users,
                            ScanOptions{.threads = threads, .ring = ring, .path = path});
        EXPECT_EQ(scan.uring(), path == ScanPath::uring);
        std::size_t n = 0;
        for (std::span<const Membership> block; !(block = scan.next()).empty();) {
          for (const Membership& m : block) {
            ASSERT_LT(n, serial.size());
            EXPECT_EQ(m.state, serial[n].state) << n;
            EXPECT_EQ(m.name(), serial[n].name()) << n;
            ++n;
          }
        }
        EXPECT_EQ(n, shape.users);
      }
  }
}

// A scan given up half-way (the run stopped at the week base) ends cleanly.
TEST(MembershipScan, AbandonedEarly) {
  Install in;
  manygroups(in, 5000);
  MembershipScan scan(::open(in.path("users").c_str(), O_PATH | O_DIRECTORY), 5000,
                      ScanOptions{.threads = 4});
  EXPECT_EQ(scan.next().size(), MembershipScan::kBlockUsers);
}

// Workers that have filled a tiny ring wait for the reader; a reader that
// leaves after one block must still get them to stop, wherever each one
// waits (for a free slot, or about to claim a block), or the run hangs at
// its end. The CTest timeout catches a hang.
TEST(MembershipScan, AbandonedWithWorkersWaitingOnAFullRing) {
  testutil::TempDir users;  // no user directories at all: every block fills at once
  const struct { std::size_t blocks, taken; } cases[] = {{20, 0}, {20, 1}, {20, 3}, {3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.taken) + " of " + std::to_string(c.blocks) + " blocks taken");
    for (int round = 0; round < 20; ++round) {
      MembershipScan scan(::open(users.path().c_str(), O_PATH | O_DIRECTORY),
                          c.blocks * MembershipScan::kBlockUsers,
                          ScanOptions{.threads = 4, .ring = 2});
      for (std::size_t b = 0; b < c.taken; ++b) {
        std::span<const Membership> block = scan.next();
        ASSERT_EQ(block.size(), MembershipScan::kBlockUsers);
        EXPECT_EQ(block.front().state, Membership::absent);
      }
    }
  }
}

std::vector<std::string> outputs(const Install& in) {
  std::vector<std::string> bytes;
  for (const char* f : {"data/clanrank.dat", "all.gfx", "all.txt", "week.gfx", "week.txt"})
    bytes.push_back(in.read(f));
  return bytes;
}

TEST(MembershipScan, WholeRunsSerialAndParallelWriteTheSameBytes) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.what);
    Install in;
    in.users(accounts(shape.users));
    shape.members(in, shape.users);
    in.weekbase(testutil::day("2026-12-21"), {});
    std::vector<std::vector<std::string>> seen;
    for (ScanPath path : paths())
      for (unsigned threads : {1u, 4u, 8u}) {
        const std::string all = in.path("all"), week = in.path("week");
        std::vector<const char*> args = {"-l", "100", "-o", all.c_str(), "-w", week.c_str()};
        testutil::pinnedday = testutil::day("2026-12-23");
        RunState rs;
        RunEnv env{.root = in.root().c_str(),
                   .clock = testutil::pinnedclock,
                   .threads = threads,
                   .scanpath = path};
        ASSERT_EQ(runclanrank(args, env, &rs), 0);
        seen.push_back(outputs(in));
      }
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[0], seen[i]) << i;
  }
}

}  // namespace
}  // namespace clanrank
