// The room --check counts on: ProbeDisk keeps a ledger of each file
// system's room as the run's writes take it and give it back, and so meets
// ENOSPC at the same write as RealDisk does. Each row lays out a file system
// of its own (an ext4 image on a loop device, mounted in a mount namespace
// of the test's), fills it to leave the room the row says, and runs its
// steps through the probe and then for real: both must stop at the row's
// step, or at none. The rows are what a ledger can get wrong: the blocks
// ext4 keeps for root and for itself, the room a replaced file or a
// journal gives back, the file of a directory the run makes, blocks other
// than 4 KiB.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "disk/probedisk.h"
#include "disk/realdisk.h"
#include "fixtures.h"
#include "testutil.h"

namespace clanrank {
namespace {

constexpr std::uint64_t kImage = 16 << 20;

// A write of `size` bytes to `path` (below the file system), or the
// directory `path` made.
struct Step {
  std::string path;
  std::uint64_t size = 0;
  bool makedir = false;
};

// A file there before the steps, with a second name when `link` is set.
struct There {
  const char* path;
  std::uint64_t size;
  const char* link = nullptr;
};

struct Ledger {
  const char* what;
  unsigned block = 4096;     // bytes
  unsigned reserved = 0;     // percent of the blocks kept for root
  bool root = false;         // who writes: root, or nobody
  std::uint64_t left = 100;  // blocks left to accounts other than root before the steps
  std::vector<There> there = {};
  std::vector<Step> steps = {};
  int stops = -1;  // the step ENOSPC stops at; -1 for none
};

// `n` new files of `size` bytes each.
std::vector<Step> smallfiles(int n, std::uint64_t size) {
  std::vector<Step> steps;
  for (int i = 0; i < n; ++i) steps.push_back({"w/f" + std::to_string(i), size});
  return steps;
}

const Ledger kLedgers[] = {
    {.what = "root writes into the blocks kept for root",
     .reserved = 5,
     .root = true,
     .left = 0,
     .steps = {{"w/new", 100 * 4096}}},
    {.what = "but not into those ext4 keeps for itself, which statfs counts free",
     .reserved = 5,
     .root = true,
     .left = 0,
     .steps = {{"w/new", 250 * 4096}},
     .stops = 0},
    {.what = "nobody may not",
     .reserved = 5,
     .left = 0,
     .steps = {{"w/new", 100 * 4096}},
     .stops = 0},
    {.what = "nobody writes into what is left to it",
     .reserved = 5,
     .left = 120,
     .steps = {{"w/new", 100 * 4096}}},
    {.what = "a replaced file gives its room back",
     .there = {{"w/a", 60 * 4096}},
     .steps = {{"w/a", 60 * 4096}, {"w/b", 60 * 4096}}},
    {.what = "a replaced file gives its room back only once replaced",
     .there = {{"w/a", 60 * 4096}},
     .steps = {{"w/b", 60 * 4096}, {"w/a", 60 * 4096}},
     .stops = 1},
    {.what = "a write in place takes its journal and its growth, and gets the journal back",
     .there = {{"w/h", 20 * 4096, "w/h2"}},
     .steps = {{"w/h", 40 * 4096}, {"w/b", 70 * 4096}}},
    {.what = "a write in place with no room for its journal",
     .left = 50,
     .there = {{"w/h", 20 * 4096, "w/h2"}},
     .steps = {{"w/h", 40 * 4096}},
     .stops = 0},
    {.what = "the file of a directory the run makes counts on its parent's file system",
     .steps = {{"w/weeks", 0, true}, {"w/weeks/2026-12-21", 150 * 4096}},
     .stops = 1},
    {.what = "and fits there", .steps = {{"w/weeks", 0, true}, {"w/weeks/2026-12-21", 50 * 4096}}},
    {.what = "blocks of 1 KiB: a file of 1500 bytes takes two",
     .block = 1024,
     .left = 30,
     .steps = smallfiles(10, 1500)},
    {.what = "blocks of 2 KiB: a file a byte past one block takes two",
     .block = 2048,
     .left = 15,
     .steps = smallfiles(10, 2049),
     .stops = 7},
};

// Fills the file system of `dir` until accounts other than root have
// `left` blocks; "" or what went wrong.
std::string fillto(const std::string& dir, std::uint64_t left) {
  const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  off_t size = 0;
  bool done = false;
  for (int round = 0; fd >= 0 && round < 50 && !done; ++round) {
    struct statvfs fs;
    if (::statvfs(dir.c_str(), &fs) != 0) break;
    const auto more = static_cast<std::int64_t>(fs.f_bavail) - static_cast<std::int64_t>(left);
    const auto by = static_cast<off_t>(more * static_cast<std::int64_t>(fs.f_frsize));
    done = more == 0;
    if (more > 0 && ::fallocate(fd, 0, size, by) != 0) break;
    if (more < 0 && ::ftruncate(fd, size + by) != 0) break;
    size += by;
  }
  if (fd >= 0) (void)::close(fd);
  return done ? "" : "cannot leave " + std::to_string(left) + " blocks: " + std::strerror(errno);
}

// Where `disk` stops the steps: "step N: error", or "none".
std::string stops(Disk& disk, const Ledger& l, const std::string& fs) {
  for (std::size_t i = 0; i < l.steps.size(); ++i) {
    const Step& s = l.steps[i];
    const std::string path = fs + "/" + s.path;
    Method method;
    const int e = s.makedir
                      ? disk.makedir(path, 0755)
                      : disk.write(path, 0644, Content::text(std::string(s.size, 'n')), &method);
    if (e != 0) return "step " + std::to_string(i) + ": " + std::strerror(e);
  }
  return "none";
}

// Both disks on the row's steps, the probe first: "" when each stops where
// the row says.
std::string compare(const Ledger& l, const std::string& fs) {
  Sys kernel;
  const std::string datadir = fs + "/w";
  ProbeDisk probe(datadir, testutil::me(), kernel);
  const std::string foreseen = stops(probe, l, fs);
  RealDisk real(datadir, testutil::me(), kernel);
  const std::string happened = stops(real, l, fs);
  const std::string expected =
      l.stops < 0 ? "none" : "step " + std::to_string(l.stops) + ": " + std::strerror(ENOSPC);
  if (foreseen == expected && happened == expected) return "";
  return "expected " + expected + "; --check foresaw " + foreseen + ", the run met " + happened;
}

// The row in its own file system, in the child that holds the mount.
std::string inownfs(const Ledger& l, const std::string& box) {
  const std::string fs = box + "/fs";
  testutil::makedirs(fs);
  if (std::string m = testutil::mountext4(box + "/image", fs, kImage, l.block, l.reserved);
      !m.empty())
    return m;
  testutil::makedirs(fs + "/w");
  if (!l.root) testutil::chownall(fs + "/w", testutil::kNobody, testutil::kNogroup);
  for (const There& t : l.there) {
    testutil::writefile(fs + "/" + t.path, std::string(t.size, 'o'));
    if (t.link && ::link((fs + "/" + t.path).c_str(), (fs + "/" + t.link).c_str()) != 0)
      return "cannot link " + std::string(t.path);
    testutil::chownall(fs + "/" + t.path, l.root ? 0 : testutil::kNobody,
                       l.root ? 0 : testutil::kNogroup);
  }
  if (std::string m = fillto(fs, l.left); !m.empty()) return m;
  if (l.root) return compare(l, fs);
  const bool agreed = testutil::asnobody([&] {
    const std::string m = compare(l, fs);
    if (!m.empty()) std::fprintf(stderr, "as nobody: %s\n", m.c_str());
    return m.empty();
  });
  return agreed ? "" : "as nobody, they disagree (see above)";
}

TEST(ProbeLedger, TheProbeMeetsNoRoomWhereTheRunDoes) {
  for (const Ledger& l : kLedgers) {
    SCOPED_TRACE(l.what);
    testutil::TempDir box;
    testutil::chmodpath(box.path(), 0755);  // nobody writes below it
    const std::string outcome = testutil::inownmounts([&] {
      testutil::writefile(box / "found", inownfs(l, box.path()));
      return true;
    });
    EXPECT_TRUE(testutil::imagereleased(box / "image")) << "a loop device kept the image";
    if (outcome.rfind("skip", 0) == 0) GTEST_SKIP() << outcome;
    ASSERT_EQ(outcome, "");
    const std::string found = testutil::readfile(box / "found");
    if (found.rfind("skip", 0) == 0) GTEST_SKIP() << found;
    EXPECT_EQ(found, "");
  }
}

}  // namespace
}  // namespace clanrank
