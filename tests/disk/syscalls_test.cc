// Every system call of a write goes through the disk's Sys: the kernel's
// count of one in-place write (as strace sees it) is the fault Sys's, call
// for call, so a fault test can fail or kill the write at each of them. The
// only other calls the kernel sees are the allocator's.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "testutil.h"

namespace {

std::map<std::string, long> counted(const std::string& text) {
  std::map<std::string, long> calls;
  std::istringstream lines(text);
  std::string name;
  long count = 0;
  while (lines >> name >> count) calls[name] = count;
  return calls;
}

// The calls strace saw between the program's two getppid marks.
std::map<std::string, long> traced(const std::string& trace) {
  std::map<std::string, long> calls;
  std::istringstream lines(trace);
  int marks = 0;
  for (std::string line; std::getline(lines, line);) {
    std::size_t name = line.find_first_not_of("0123456789 ");
    if (name == std::string::npos) continue;
    const std::string call = line.substr(name, line.find('(', name) - name);
    if (call == "getppid") {
      ++marks;
      continue;
    }
    if (marks == 1) ++calls[call];
  }
  return calls;
}

TEST(SysCalls, AnInPlaceWriteMakesNoCallTheDiskDoesNotSee) {
  if (!testutil::exists("/usr/bin/strace")) GTEST_SKIP() << "no strace (apt-get install strace)";
  testutil::TempDir dir;
  testutil::makedirs(dir / "data");
  const testutil::Result r = testutil::Running(testutil::Running::Exactly{},
                                               {"/usr/bin/strace", "-f", "-qq", "-o", dir / "trace",
                                                INPLACE_ONCE, dir / "data"},
                                               testutil::runenvironment(""))
                                 .wait();
  if (r.status != 0 && r.err.find("ptrace") != std::string::npos)
    GTEST_SKIP() << "strace may not trace here: " << r.err;
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, long> kernel = traced(testutil::readfile(dir / "trace"));
  const std::map<std::string, long> disk = counted(r.out);
  ASSERT_FALSE(disk.empty());
  for (const char* allocator : {"brk", "mmap", "munmap", "mremap", "madvise"})
    kernel.erase(allocator);
  // The C library asks for an open file's status by newfstatat; a
  // sanitizer's runtime may ask by fstat. Either is the disk's one call.
  if (kernel.count("fstat")) {
    kernel["newfstatat"] += kernel["fstat"];
    kernel.erase("fstat");
  }
  EXPECT_EQ(kernel, disk);
  EXPECT_EQ(kernel["fsync"], 5);  // the journal, data/ twice, the commit, the file
  EXPECT_EQ(kernel["pwrite64"], 1);
}

}  // namespace
