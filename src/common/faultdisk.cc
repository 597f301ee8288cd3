/*
 * Each overridden call first asks due() whether to fail, and reaches the real disk only if not.
 * The call is counted before the decision, by kind and in total, so a call made to fail counts as
 * well.
 */
#include "common/faultdisk.h"

#include <unistd.h>

#include <cerrno>

namespace clanrank {

bool FaultDisk::due(long& counter, long failat) {
  ++counter;
  ++counts_->any;
  const bool kind = failat != 0 && (plan_.persistent ? counter >= failat : counter == failat);
  // The total runs across kinds: with any = 3, a write, an fsync and a rename make the rename
  // fail.
  const bool any =
      plan_.any != 0 && (plan_.persistent ? counts_->any >= plan_.any : counts_->any == plan_.any);
  // Only the total can kill; with any at 0, kill has no effect.
  if (any && plan_.kill) ::_exit(137);  // as SIGKILL would: nothing cleaned up
  if (!kind && !any) return false;
  errno = plan_.err;
  return true;
}

ssize_t FaultDisk::syswrite(int fd, const void* buf, std::size_t len) {
  return due(counts_->write, plan_.write) ? -1 : RealDisk::syswrite(fd, buf, len);
}
int FaultDisk::sysfsync(int fd) {
  return due(counts_->fsync, plan_.fsync) ? -1 : RealDisk::sysfsync(fd);
}
int FaultDisk::sysrename(const char* from, const char* to) {
  return due(counts_->rename, plan_.rename) ? -1 : RealDisk::sysrename(from, to);
}
int FaultDisk::sysftruncate(int fd, off_t len) {
  return due(counts_->ftruncate, plan_.ftruncate) ? -1 : RealDisk::sysftruncate(fd, len);
}
int FaultDisk::sysfallocate(int fd, off_t len) {
  return due(counts_->fallocate, plan_.fallocate) ? -1 : RealDisk::sysfallocate(fd, len);
}

}  // namespace clanrank
