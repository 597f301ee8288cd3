// One run at a time per installation. A run holds an exclusive advisory
// lock (flock) on the data directory itself for its whole length, so no
// lock file appears and a data directory the run may not write still locks;
// the lock dies with the process, so a killed run never leaves it held. A
// second run waits for the first and then works on the state it left: it
// sees the new week and runs no second end-of-week command.
#pragma once

#include <chrono>
#include <string>

namespace clanrank {

// Whether anyone holds a lock on data/ now, shared or exclusive, found
// without waiting: a run would wait for either. 0, or the errno of a
// directory that cannot be locked.
int lockheld(const std::string& datadir, bool* held);

class InstallLock {
 public:
  InstallLock() = default;
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  ~InstallLock();

  // Waits up to `wait` for the lock. A data directory that does not exist
  // needs none (the run stops at the user base). 0; EWOULDBLOCK when the
  // wait ran out; or the errno of a directory that cannot be locked.
  int acquire(const std::string& datadir, std::chrono::milliseconds wait);
  // The locked data directory, or -1.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace clanrank
