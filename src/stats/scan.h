// The membership scan: reads users 0 .. users-1's membership files, by a
// small pool of worker threads when the machine has more than one core, and
// hands them out in user order, block by block.
//
// Opening and reading one small file per user is nearly all a run's work,
// and one thread can only do it one file after another; several threads
// sharing one users/ descriptor overlap the system calls and, on a cold
// cache, the disk's waits. Workers fill fixed-size blocks of users from a
// ring of slots and may run ahead of the reader by at most the ring's size,
// so memory stays bounded whatever the number of users; the reader folds
// each block in order, so the result is that of a serial scan, byte for
// byte. With one thread the scan reads each block itself when asked.
//
// Each worker has a table of open files of its own (unshare(CLONE_FILES)):
// in the process's one table every open and close of every thread takes
// the same lock. The copy it starts with keeps the users/ descriptor and
// the standard ones; the worker drops its references to the rest, which
// stay open for the thread that owns them.
//
// Where the kernel lets the process have io_uring (uringscan.h), a block's
// files are read through a ring of the worker's own, many files on the way
// at once, so that on a cold cache the disk is kept busy; elsewhere (no
// io_uring, io_uring_disabled, a container or a filter that refuses it)
// the scan reads them one by one, silently, with the same result.
//
// The scan needs only the number of users, so it can start while the user
// base is still being read.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "stats/membership.h"
#include "stats/uringscan.h"

namespace clanrank {

// The cores this process may run on (a CPU mask or a container may allow
// fewer than the machine has).
unsigned usablecores();
// The default number of worker threads: one per usable core, at most
// kMaxScanThreads. With a table of open files each, warm runs gain from
// every core (in one shared table they gained nothing past 8, where its
// lock became what every thread waited on).
unsigned defaultscanthreads();
inline constexpr unsigned kMaxScanThreads = 32;

// How the files are read: through io_uring where it can be had, or one
// after another in each thread. Forcing either is for tests and the bench;
// io_uring forced where there is none still reads one by one.
enum class ScanPath : unsigned char { automatic, uring, threads };

struct ScanOptions {
  unsigned threads = 1;
  bool followlinks = true;  // see readmembership
  std::size_t ring = 256;   // blocks workers may hold ahead of the reader: 256 x 1024 x 31 bytes
  ScanPath path = ScanPath::automatic;
};

// The options a run scans with: a run that stays root follows no link
// among the membership files (see readmembership).
ScanOptions runscanoptions(unsigned threads, ScanPath path, bool staysroot);

class MembershipScan {
 public:
  static constexpr std::size_t kBlockUsers = 1024;

  // Takes over `usersdir` (closed at the end; negative: nobody has a file).
  MembershipScan(int usersdir, std::size_t users, const ScanOptions& options);
  ~MembershipScan();
  MembershipScan(const MembershipScan&) = delete;
  MembershipScan& operator=(const MembershipScan&) = delete;

  // The next block of users, in user order; empty after the last. Valid
  // until the next call. Throws what a worker could not get (memory): a
  // failure there stops the run, never the process.
  std::span<const Membership> next();

  // Whether the blocks are read through io_uring: the process can have it
  // and it was not refused. A ring a worker then cannot get (short of
  // memory) leaves that worker to read one by one.
  bool uring() const { return uring_; }

 private:
  struct Slot {
    std::vector<Membership> entries;
    std::size_t block = 0;
    bool ready = false;
  };
  void work();
  void fillblocks(UringReader* reader);
  void fill(Slot& slot, std::size_t block, UringReader* reader) const;
  std::size_t blockusers(std::size_t block) const;
  void privatetable() const;
  std::unique_ptr<UringReader> ownreader() const;

  const int usersdir_;
  const bool followlinks_;
  const bool uring_;
  std::unique_ptr<UringReader> serialreader_;  // the reader's own ring, with no workers
  unsigned rings_ = 1;                         // the workers meant to be, before they start
  const std::size_t users_;
  const std::size_t blocks_;
  std::vector<Slot> slots_;
  std::size_t current_ = 0;  // the next block next() hands out

  std::mutex mu_;
  std::condition_variable filled_;  // a slot became ready
  std::condition_variable freed_;   // the reader released a slot, or the scan stops
  std::size_t claimed_ = 0;         // blocks taken by workers
  std::size_t released_ = 0;        // blocks the reader is done with
  bool stopping_ = false;
  std::exception_ptr failed_;  // what stopped a worker
  std::vector<std::thread> workers_;
};

}  // namespace clanrank
