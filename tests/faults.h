// The test library's twins of the run's machinery, never built into the
// shipped binary:
//   - FaultSys: the disk's system calls (disk/sys.h) that fail as planned
//     (the n-th call of a kind, or from the n-th on, with a given error), or
//     end the process at the n-th call that changes the disk as a kill
//     would, and count every call by the kernel's name for it. Calls that
//     only look (stat, read, readlink...) are no kill points of their own:
//     a kill there leaves what a kill at the next change leaves;
//   - FaultRunner: a runner (run/runner.h) that records the command and the
//     log line, and returns a given status, or ends the process at the
//     command as a kill would.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "disk/sys.h"
#include "run/runner.h"

namespace clanrank {

struct FaultPlan {
  long write = 0;  // 1-based number of the call that fails; 0 = none
  long fsync = 0;
  long rename = 0;
  long ftruncate = 0;
  long fallocate = 0;
  long pwrite = 0;
  long unlink = 0;
  long mkdir = 0;
  long any = 0;  // the n-th call of any kind that changes the disk
  int err = 5;   // EIO
  bool persistent = false;
  bool kill = false;  // the process ends at the `any`-th call instead
};

struct FaultCounts {
  long write = 0;
  long fsync = 0;
  long rename = 0;
  long ftruncate = 0;
  long fallocate = 0;
  long pwrite = 0;
  long unlink = 0;
  long mkdir = 0;
  long any = 0;                       // calls that change the disk
  std::map<std::string, long> calls;  // every call, by its name as strace shows it
};

class FaultSys : public Sys {
 public:
  explicit FaultSys(FaultPlan plan = {}, FaultCounts* counts = nullptr)
      : plan_(plan), counts_(counts ? counts : &own_) {}

  int openat(int dirfd, const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t read(int fd, void* buf, std::size_t len) override;
  ssize_t pread(int fd, void* buf, std::size_t len, off_t at) override;
  ssize_t write(int fd, const void* buf, std::size_t len) override;
  ssize_t pwrite(int fd, const void* buf, std::size_t len, off_t at) override;
  off_t lseek(int fd, off_t at, int whence) override;
  int fstat(int fd, struct stat* st) override;
  int fstatat(int dirfd, const char* path, struct stat* st, int flags) override;
  int faccessat(int dirfd, const char* path, int mode, int flags) override;
  ssize_t readlink(const char* path, char* buf, std::size_t len) override;
  ssize_t lgetxattr(const char* path, const char* name, void* value, std::size_t size) override;
  int getflags(int fd, int* flags) override;
  int fcntl(int fd, int cmd, int arg) override;
  int flock(int fd, int op) override;
  int fsync(int fd) override;
  int ftruncate(int fd, off_t len) override;
  int fallocate(int fd, int mode, off_t len) override;
  int fchmod(int fd, mode_t mode) override;
  int fchown(int fd, uid_t uid, gid_t gid) override;
  int rename(const char* from, const char* to) override;
  int unlinkat(int dirfd, const char* path, int flags) override;
  int mkdir(const char* path, mode_t mode) override;
  ssize_t getdents64(int fd, void* buf, std::size_t len) override;
  ssize_t getrandom(void* buf, std::size_t len, unsigned flags) override;

  const FaultCounts& counts() const { return *counts_; }

 private:
  // Counts a call named `name` (of the faultable kind `counter`, if any)
  // and says whether it is to fail; ends the process when a kill is due.
  bool due(const char* name, long* counter = nullptr, long failat = 0, bool changes = true);
  bool looks(const char* name) { return due(name, nullptr, 0, false); }

  FaultPlan plan_;
  FaultCounts own_;
  FaultCounts* counts_;
};

class FaultRunner : public Runner {
 public:
  int status = 0;     // what every command returns
  bool kill = false;  // the process ends at the command instead
  std::vector<std::string> commands;
  std::vector<std::string> logs;

  int runcommand(const std::string& command) override;
  void log(const std::string& line) override;
};

}  // namespace clanrank
