#include "guard/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "common/escape.h"
#include "common/fileio.h"

namespace clanrank {

bool lockheld(const std::string& datadir, bool* held, std::string* err) {
  *held = false;
  int fd = ::open(datadir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return true;
  int e = fd < 0 ? errno : ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? 0 : errno;
  if (fd >= 0) (void)::close(fd);
  *held = e == EWOULDBLOCK;
  if (e == 0 || *held) return true;
  *err = syserror("clanrank: Can't lock " + shown(datadir), e);
  return false;
}

InstallLock::~InstallLock() {
  if (fd_ >= 0) (void)::close(fd_);
}

bool InstallLock::acquire(const std::string& datadir, std::chrono::milliseconds wait,
                          std::string* err) {
  fd_ = ::open(datadir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0 && (errno == ENOENT || errno == ENOTDIR)) return true;
  if (fd_ < 0) {
    *err = syserror("clanrank: Can't lock " + shown(datadir), errno);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(10);
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      *err = syserror("clanrank: Can't lock " + shown(datadir), errno);
      return false;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      *err = syserror("clanrank: Another run holds the lock on " + shown(datadir), EWOULDBLOCK);
      return false;
    }
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(250));
  }
  return true;
}

}  // namespace clanrank
