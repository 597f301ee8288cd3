/*
 * Puts a counting gate in front of the real system calls: each override first asks due(), directly
 * or through looks(), and a call planned to fail returns -1 without reaching Sys. due() compares
 * running counts with the plan, so a fault lands at the same place in every run that makes the
 * same calls. The counts sit behind counts_, which a caller may supply, and then carry on from one
 * FaultSys to the next that shares them. FaultRunner keeps commands and log lines in memory and
 * runs nothing.
 */
#include "faults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace clanrank {

// Counts go up before they are compared, which makes the plan's numbers 1-based, and a call that
// fails is counted too. With write = 2 the first write passes and the second fails; the third
// passes again unless persistent is set. For looks(), with no counter and changes false, neither
// test can hold, so the call is counted and let through.
bool FaultSys::due(const char* name, long* counter, long failat, bool changes) {
  ++counts_->calls[name];
  if (counter) ++*counter;
  const bool kind =
      counter && failat != 0 && (plan_.persistent ? *counter >= failat : *counter == failat);
  if (changes) ++counts_->any;
  const bool any = changes && plan_.any != 0 &&
                   (plan_.persistent ? counts_->any >= plan_.any : counts_->any == plan_.any);
  // Ends before the call is made: with any = 3 and kill set, two changes have gone through to Sys
  // and the third has not.
  if (any && plan_.kill) ::_exit(137);  // as SIGKILL would: nothing cleaned up
  if (!kind && !(any && !plan_.kill)) return false;
  errno = plan_.err;
  return true;
}

int FaultSys::openat(int dirfd, const char* path, int flags, mode_t mode) {
  // The flags alone decide, so O_CREAT counts as a change even when the file is already there.
  // With no counter of its own, openat can be failed only by the plan's `any`.
  const bool makes = flags & (O_CREAT | O_TRUNC);
  const bool fails = makes ? due("openat") : looks("openat");
  return fails ? -1 : Sys::openat(dirfd, path, flags, mode);
}
int FaultSys::close(int fd) {
  looks("close");  // a close that fails still closes
  return Sys::close(fd);
}
ssize_t FaultSys::read(int fd, void* buf, std::size_t len) {
  return looks("read") ? -1 : Sys::read(fd, buf, len);
}
// Counted by the kernel's name, not the method's: the system call test compares this map with
// strace's, name for name.
ssize_t FaultSys::pread(int fd, void* buf, std::size_t len, off_t at) {
  return looks("pread64") ? -1 : Sys::pread(fd, buf, len, at);
}
// A planned failure writes no bytes at all; a short write is not played.
ssize_t FaultSys::write(int fd, const void* buf, std::size_t len) {
  return due("write", &counts_->write, plan_.write) ? -1 : Sys::write(fd, buf, len);
}
ssize_t FaultSys::pwrite(int fd, const void* buf, std::size_t len, off_t at) {
  return due("pwrite64", &counts_->pwrite, plan_.pwrite) ? -1 : Sys::pwrite(fd, buf, len, at);
}
off_t FaultSys::lseek(int fd, off_t at, int whence) {
  return looks("lseek") ? -1 : Sys::lseek(fd, at, whence);
}
int FaultSys::fstat(int fd, struct stat* st) {
  // glibc makes fstat the newfstatat system call (AT_EMPTY_PATH).
  return looks("newfstatat") ? -1 : Sys::fstat(fd, st);
}
int FaultSys::fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  return looks("newfstatat") ? -1 : Sys::fstatat(dirfd, path, st, flags);
}
int FaultSys::faccessat(int dirfd, const char* path, int mode, int flags) {
  return looks("faccessat2") ? -1 : Sys::faccessat(dirfd, path, mode, flags);
}
ssize_t FaultSys::readlink(const char* path, char* buf, std::size_t len) {
  return looks("readlink") ? -1 : Sys::readlink(path, buf, len);
}
ssize_t FaultSys::lgetxattr(const char* path, const char* name, void* value, std::size_t size) {
  return looks("lgetxattr") ? -1 : Sys::lgetxattr(path, name, value, size);
}
int FaultSys::getflags(int fd, int* flags) {
  return looks("ioctl") ? -1 : Sys::getflags(fd, flags);
}
int FaultSys::fcntl(int fd, int cmd, int arg) {
  return looks("fcntl") ? -1 : Sys::fcntl(fd, cmd, arg);
}
int FaultSys::flock(int fd, int op) {
  return looks("flock") ? -1 : Sys::flock(fd, op);
}
int FaultSys::fsync(int fd) {
  return due("fsync", &counts_->fsync, plan_.fsync) ? -1 : Sys::fsync(fd);
}
int FaultSys::ftruncate(int fd, off_t len) {
  return due("ftruncate", &counts_->ftruncate, plan_.ftruncate) ? -1 : Sys::ftruncate(fd, len);
}
int FaultSys::fallocate(int fd, int mode, off_t len) {
  return due("fallocate", &counts_->fallocate, plan_.fallocate) ? -1
                                                                : Sys::fallocate(fd, mode, len);
}
int FaultSys::fchmod(int fd, mode_t mode) {
  return due("fchmod") ? -1 : Sys::fchmod(fd, mode);
}
int FaultSys::fchown(int fd, uid_t uid, gid_t gid) {
  return due("fchown") ? -1 : Sys::fchown(fd, uid, gid);
}
int FaultSys::rename(const char* from, const char* to) {
  return due("rename", &counts_->rename, plan_.rename) ? -1 : Sys::rename(from, to);
}
// Files and directories share the unlink count, as the flags play no part in it.
int FaultSys::unlinkat(int dirfd, const char* path, int flags) {
  return due("unlinkat", &counts_->unlink, plan_.unlink) ? -1 : Sys::unlinkat(dirfd, path, flags);
}
int FaultSys::mkdir(const char* path, mode_t mode) {
  return due("mkdir", &counts_->mkdir, plan_.mkdir) ? -1 : Sys::mkdir(path, mode);
}
ssize_t FaultSys::getdents64(int fd, void* buf, std::size_t len) {
  return looks("getdents64") ? -1 : Sys::getdents64(fd, buf, len);
}
ssize_t FaultSys::getrandom(void* buf, std::size_t len, unsigned flags) {
  return looks("getrandom") ? -1 : Sys::getrandom(buf, len, flags);
}

int FaultRunner::runcommand(const std::string& command) {
  // A kill comes before the command is recorded.
  if (kill) ::_exit(137);
  commands.push_back(command);
  return status;
}

void FaultRunner::log(const std::string& line) {
  logs.push_back(line);
}

}  // namespace clanrank
