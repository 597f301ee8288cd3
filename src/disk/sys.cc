/*
 * Hands each call straight to the kernel and keeps no state. Nothing is retried or completed here:
 * interrupted calls, short reads and short writes come back as they are, and looping is up to the
 * caller.
 */
#include "disk/sys.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace clanrank {

int Sys::openat(int dirfd, const char* path, int flags, mode_t mode) {
  return ::openat(dirfd, path, flags, mode);
}
// Linux frees the descriptor even when close reports an error, so a failed close must not be
// repeated.
int Sys::close(int fd) {
  return ::close(fd);
}
ssize_t Sys::read(int fd, void* buf, std::size_t len) {
  return ::read(fd, buf, len);
}
ssize_t Sys::pread(int fd, void* buf, std::size_t len, off_t at) {
  return ::pread(fd, buf, len, at);
}
ssize_t Sys::write(int fd, const void* buf, std::size_t len) {
  return ::write(fd, buf, len);
}
ssize_t Sys::pwrite(int fd, const void* buf, std::size_t len, off_t at) {
  return ::pwrite(fd, buf, len, at);
}
off_t Sys::lseek(int fd, off_t at, int whence) {
  return ::lseek(fd, at, whence);
}
int Sys::fstat(int fd, struct stat* st) {
  return ::fstat(fd, st);
}
int Sys::fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  return ::fstatat(dirfd, path, st, flags);
}
int Sys::faccessat(int dirfd, const char* path, int mode, int flags) {
  return ::faccessat(dirfd, path, mode, flags);
}
// Adds no terminating NUL and cuts a long target silently; a result equal to len may be
// incomplete.
ssize_t Sys::readlink(const char* path, char* buf, std::size_t len) {
  return ::readlink(path, buf, len);
}
ssize_t Sys::lgetxattr(const char* path, const char* name, void* value, std::size_t size) {
  return ::lgetxattr(path, name, value, size);
}
// Fails on file systems without such flags, so flags counts only after a return of 0.
int Sys::getflags(int fd, int* flags) {
  return ::ioctl(fd, FS_IOC_GETFLAGS, flags);
}
int Sys::fcntl(int fd, int cmd, int arg) {
  return ::fcntl(fd, cmd, arg);
}
// The lock belongs to the open file description, so duplicated descriptors share it.
int Sys::flock(int fd, int op) {
  return ::flock(fd, op);
}
int Sys::fsync(int fd) {
  return ::fsync(fd);
}
int Sys::ftruncate(int fd, off_t len) {
  return ::ftruncate(fd, len);
}
int Sys::fallocate(int fd, int mode, off_t len) {
  return ::fallocate(fd, mode, 0, len);
}
int Sys::fchmod(int fd, mode_t mode) {
  return ::fchmod(fd, mode);
}
int Sys::fchown(int fd, uid_t uid, gid_t gid) {
  return ::fchown(fd, uid, gid);
}
int Sys::rename(const char* from, const char* to) {
  return ::rename(from, to);
}
int Sys::unlinkat(int dirfd, const char* path, int flags) {
  return ::unlinkat(dirfd, path, flags);
}
int Sys::mkdir(const char* path, mode_t mode) {
  return ::mkdir(path, mode);
}
// Returns the bytes of entries filled in, and 0 at the end of the directory.
ssize_t Sys::getdents64(int fd, void* buf, std::size_t len) {
  return ::syscall(SYS_getdents64, fd, buf, len);
}
ssize_t Sys::getrandom(void* buf, std::size_t len, unsigned flags) {
  return ::getrandom(buf, len, flags);
}

}  // namespace clanrank
