/*
 * Takes or probes an exclusive flock on the data directory by non-blocking tries, so a wait can
 * end at a deadline and a probe returns at once.
 */
#include "guard/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace clanrank {

int lockheld(const std::string& datadir, bool* held) {
  *held = false;
  int fd = ::open(datadir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return 0;
  // Only an exclusive try meets a shared lock too; it is let go at once.
  int e = fd < 0 ? errno : ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  // The errno is already kept in `e`, as close may change it; closing also drops a lock the try
  // won.
  if (fd >= 0) (void)::close(fd);
  *held = e == EWOULDBLOCK;
  return *held ? 0 : e;
}

InstallLock::~InstallLock() {
  if (fd_ >= 0) (void)::close(fd_);
}

int InstallLock::acquire(const std::string& datadir, std::chrono::milliseconds wait) {
  // Close-on-exec keeps a program the run executes from inheriting the descriptor, and the lock
  // with it.
  fd_ = ::open(datadir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0 && (errno == ENOENT || errno == ENOTDIR)) return 0;
  if (fd_ < 0) return errno;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(10);
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return EWOULDBLOCK;
    // Pauses run 10, 20, 40, 80, 160, then 250 ms, cut to the time left, so a last try follows the
    // deadline.
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(250));
  }
  return 0;
}

}  // namespace clanrank
