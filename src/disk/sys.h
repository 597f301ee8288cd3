// The system calls of the disk. Every call that writing a file, making a
// directory or recovering a journal makes goes through one Sys, reads of
// the facts the write rule weighs included, so that a test can count each
// call, fail the n-th one or end the process there, and nothing a write
// does escapes it.
//
// A plain Sys is the kernel itself: each method is the system call of the
// same name, its return value, with errno set on failure. The twin that
// fails calls lives in the test library only.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace clanrank {

class Sys {
 public:
  virtual ~Sys() = default;

  virtual int openat(int dirfd, const char* path, int flags, mode_t mode);
  virtual int close(int fd);
  virtual ssize_t read(int fd, void* buf, std::size_t len);
  virtual ssize_t pread(int fd, void* buf, std::size_t len, off_t at);
  virtual ssize_t write(int fd, const void* buf, std::size_t len);
  virtual ssize_t pwrite(int fd, const void* buf, std::size_t len, off_t at);
  virtual off_t lseek(int fd, off_t at, int whence);
  virtual int fstat(int fd, struct stat* st);
  virtual int fstatat(int dirfd, const char* path, struct stat* st, int flags);
  virtual int faccessat(int dirfd, const char* path, int mode, int flags);
  virtual ssize_t readlink(const char* path, char* buf, std::size_t len);
  virtual ssize_t lgetxattr(const char* path, const char* name, void* value, std::size_t size);
  virtual int getflags(int fd, int* flags);  // ioctl FS_IOC_GETFLAGS
  virtual int fcntl(int fd, int cmd, int arg);
  virtual int flock(int fd, int op);
  virtual int fsync(int fd);
  virtual int ftruncate(int fd, off_t len);
  virtual int fallocate(int fd, int mode, off_t len);  // from offset 0
  virtual int fchmod(int fd, mode_t mode);
  virtual int fchown(int fd, uid_t uid, gid_t gid);
  virtual int rename(const char* from, const char* to);
  virtual int unlinkat(int dirfd, const char* path, int flags);
  virtual int mkdir(const char* path, mode_t mode);
  virtual ssize_t getdents64(int fd, void* buf, std::size_t len);
  virtual ssize_t getrandom(void* buf, std::size_t len, unsigned flags);
};

}  // namespace clanrank
