#include "faketime.h"

#include <fcntl.h>
#include <glob.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>

namespace testutil {

namespace {

// The pair is named after the test's process, so that a child forked by
// the test, which may be the first to need it, makes the very pair the
// test removes.
std::mutex lock;
pid_t testpid = 0;
bool made = false;

// The library's segment holds its counter of calls: 8 bytes, zero to
// begin with, as the library itself makes it.
constexpr off_t kSegment = 8;

std::string name(const char* what) {
  return "/clanrank-test-" + std::to_string(testpid ? testpid : ::getpid()) + "-" + what;
}

void removeshared() {
  (void)::sem_unlink(name("sem").c_str());
  (void)::shm_unlink(name("shm").c_str());
  made = false;
}

void makeshared() {
  sem_t* sem = ::sem_open(name("sem").c_str(), O_CREAT, 0666, 1);
  const int shm = ::shm_open(name("shm").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
  // Open to every account, whatever the umask: runs drop to the
  // installation's owner.
  const bool ok = sem != SEM_FAILED && shm >= 0 && ::fchmod(shm, 0666) == 0 &&
                  ::chmod(("/dev/shm/sem." + name("sem").substr(1)).c_str(), 0666) == 0 &&
                  ::ftruncate(shm, kSegment) == 0;
  if (sem != SEM_FAILED) (void)::sem_close(sem);
  if (shm >= 0) (void)::close(shm);
  if (!ok) {
    removeshared();
    throw std::runtime_error("cannot make libfaketime's semaphore and segment");
  }
  made = true;
}

}  // namespace

std::string faketimelibrary() {
  glob_t found{};
  std::string lib;
  if (::glob("/usr/lib/*/faketime/libfaketimeMT.so.1", 0, nullptr, &found) == 0 &&
      found.gl_pathc > 0)
    lib = found.gl_pathv[0];
  ::globfree(&found);
  if (lib.empty()) throw std::runtime_error("libfaketime not found: install the faketime package");
  return lib;
}

std::vector<std::string> faketimeenv(const std::string& when) {
  const std::string lib = faketimelibrary();
  std::lock_guard<std::mutex> hold(lock);
  if (!made) makeshared();
  return {"LD_PRELOAD=" + lib, "FAKETIME=@" + when, "DONT_FAKE_MONOTONIC=1",
          "FAKETIME_SHARED=" + name("sem") + " " + name("shm")};
}

void beginfaketime() {
  std::lock_guard<std::mutex> hold(lock);
  testpid = ::getpid();
  removeshared();  // left by a test of an earlier process with this pid, killed
}

void endfaketime() {
  std::lock_guard<std::mutex> hold(lock);
  removeshared();
}

}  // namespace testutil
