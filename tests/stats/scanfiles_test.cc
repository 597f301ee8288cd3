// What each kind of membership file gives, through readmembership and
// through the scan on each of its paths (one by one, and io_uring): the
// same, file for file. Device nodes are made in the test's own directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "stats/scan.h"
#include "testutil.h"

namespace clanrank {
namespace {

// Writers held open on FIFOs while a way reads them; closed after it.
std::vector<int> writers;

void closewriters() {
  for (int fd : writers) ::close(fd);
  writers.clear();
}

std::string node(const std::string& file, mode_t type, dev_t dev) {
  return ::mknod(file.c_str(), type | 0644, dev) == 0 ? "" : "mknod: " + std::to_string(errno);
}

// A character device of the test's own (testutil::makedevice), or why not.
std::string device(const std::string& file, testutil::Device which) {
  const int e = testutil::makedevice(file, which);
  return e == 0 ? "" : "makedevice: " + std::to_string(e);
}

// A FIFO with a writer that holds it open, having written `bytes`.
std::string fifowith(const std::string& file, const std::string& bytes) {
  if (std::string e = node(file, S_IFIFO, 0); !e.empty()) return e;
  int fd = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "open: " + std::to_string(errno);
  writers.push_back(fd);
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? ""
                                                                                       : "write";
}

// The block device of the test's own file system, whose first bytes are
// read like a file's; a file system with none (an overlay), or a machine
// that lets no one open the node, skips the case.
std::string ownblockdevice(const std::string& file, const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || major(st.st_dev) == 0) return "no block device";
  if (std::string e = node(file, S_IFBLK, st.st_dev); !e.empty()) return e;
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "cannot open it here: " + std::to_string(errno);
  ::close(fd);
  return "";
}

// The name a plain read of the first 29 bytes gives, decoded here.
std::string firstline(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char line[29];
  ssize_t got = fd < 0 ? -1 : ::read(fd, line, sizeof line);
  if (fd >= 0) ::close(fd);
  std::string name;
  for (ssize_t i = 0; i < got && line[i] != '\r' && line[i] != '\n' && line[i] != '\0'; ++i)
    name += line[i];
  return name;
}

using Make = std::string (*)(const std::string& file, const std::string& dir);

// One user's file: `make` lays it at `file` (the user's directory exists),
// or says why this machine cannot have it.
struct Kind {
  const char* what;
  Make make;
  Membership::State follows, nolinks;  // without and with the root rule
  const char* name = "";               // of a named one; nullptr: what firstline gives
};

const Kind kKinds[] = {
    {"a regular file",
     [](const std::string& f, const std::string&) {
       testutil::writefile(f, "Plain\n");
       return std::string();
     },
     Membership::named, Membership::named, "Plain"},
    {"a zero device, which would read as the empty name",
     [](const std::string& f, const std::string&) { return device(f, testutil::Device::kZero); },
     Membership::unreadable, Membership::unreadable},
    {"a terminal",
     [](const std::string& f, const std::string&) {
       return device(f, testutil::Device::kTerminal);
     },
     Membership::unreadable, Membership::unreadable},
    {"a link to a zero device",
     [](const std::string& f, const std::string& dir) {
       if (std::string e = device(dir + "/zero", testutil::Device::kZero); !e.empty()) return e;
       return ::symlink("../../zero", f.c_str()) == 0 ? std::string() : "symlink";
     },
     Membership::unreadable, Membership::unreadable},
    {"a block device", ownblockdevice, Membership::named, Membership::named, nullptr},
    {"a FIFO nobody writes to",
     [](const std::string& f, const std::string&) { return node(f, S_IFIFO, 0); },
     Membership::unreadable, Membership::unreadable},
    {"a FIFO with a writer and nothing in it",
     [](const std::string& f, const std::string&) { return fifowith(f, ""); },
     Membership::unreadable, Membership::unreadable},
    {"a FIFO with a writer and a line in it, which stays there",
     [](const std::string& f, const std::string&) { return fifowith(f, "Piped\n"); },
     Membership::unreadable, Membership::unreadable},
    {"a hard-linked file",
     [](const std::string& f, const std::string& dir) {
       testutil::writefile(f, "Linked\n");
       return ::link(f.c_str(), (dir + "/second").c_str()) == 0 ? std::string() : "link";
     },
     Membership::named, Membership::unreadable, "Linked"},
};

// The kinds this machine can have, user n of kind laid[n], below users/.
std::string lay(const testutil::TempDir& dir, std::vector<const Kind*>* laid) {
  testutil::makedirs(dir / "users");
  for (const Kind& k : kKinds) {
    const std::string user = dir / ("users/" + std::to_string(laid->size()));
    testutil::makedirs(user);
    if (std::string why = k.make(user + "/group.dat", dir.path()); !why.empty()) {
      std::printf("left out: %s (%s)\n", k.what, why.c_str());
      ::unlink((user + "/group.dat").c_str());
      continue;
    }
    laid->push_back(&k);
  }
  return dir / "users";
}

struct Way {
  const char* what;
  ScanPath path;
  unsigned threads;  // 0: readmembership, user by user
};

const Way kWays[] = {
    {"readmembership", ScanPath::threads, 0},        {"one by one, serial", ScanPath::threads, 1},
    {"one by one, 3 threads", ScanPath::threads, 3}, {"io_uring, serial", ScanPath::uring, 1},
    {"io_uring, 3 threads", ScanPath::uring, 3},
};

// Blocks enough for every thread: the laid kinds first, the rest of the
// users without a file.
constexpr std::size_t kUsers = 3 * MembershipScan::kBlockUsers;

std::vector<Membership> byway(const std::string& users, const Way& way, bool followlinks) {
  std::vector<Membership> all;
  if (way.threads == 0) {
    int dir = ::open(users.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t n = 0; n < kUsers; ++n) all.push_back(readmembership(dir, n, followlinks));
    ::close(dir);
    return all;
  }
  MembershipScan scan(
      ::open(users.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), kUsers,
      ScanOptions{.threads = way.threads, .followlinks = followlinks, .path = way.path});
  EXPECT_EQ(scan.uring(), way.path == ScanPath::uring);
  for (std::span<const Membership> b; !(b = scan.next()).empty();)
    all.insert(all.end(), b.begin(), b.end());
  return all;
}

TEST(ScanFiles, EachKindGivesTheSameOnEveryPath) {
  for (bool followlinks : {true, false}) {
    for (const Way& way : kWays) {
      SCOPED_TRACE(std::string(way.what) + (followlinks ? "" : ", following no link"));
      if (way.path == ScanPath::uring && !uringusable()) {
        std::printf("skipped: no io_uring here for %s\n", way.what);
        continue;
      }
      testutil::TempDir dir;
      std::vector<const Kind*> laid;
      const std::string users = lay(dir, &laid);
      const std::vector<Membership> got = byway(users, way, followlinks);
      closewriters();
      ASSERT_EQ(got.size(), kUsers);
      for (std::size_t n = 0; n < laid.size(); ++n) {
        SCOPED_TRACE(laid[n]->what);
        const Kind& k = *laid[n];
        const Membership::State want = followlinks ? k.follows : k.nolinks;
        EXPECT_EQ(static_cast<int>(got[n].state), static_cast<int>(want));
        const std::string path = users + "/" + std::to_string(n) + "/group.dat";
        const std::string name = want != Membership::named ? "" : k.name ? k.name : firstline(path);
        EXPECT_EQ(got[n].name(), name);
      }
      for (std::size_t n = laid.size(); n < kUsers; ++n)
        EXPECT_EQ(got[n].state, Membership::absent);
    }
  }
}

}  // namespace
}  // namespace clanrank
