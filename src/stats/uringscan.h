// The membership files of a block of users read through one io_uring, many
// files on the way at once: what readmembership gives, user for user, with
// the kernel's own threads waiting on the disk in place of ours.
//
// Each file goes open (openat2, with readmembership's flags and, without
// links, its resolve flags), a look at what was opened (mayread: no
// character device, no second name), read of the first line, close. The
// descriptors are ordinary ones in the calling thread's table, since the
// look needs fstat, which a direct descriptor cannot have. Up to `depth`
// files are on the way per ring; on a cold cache every open that must wait
// for the disk waits in one of the kernel's threads, so the disk sees
// `depth` of them per ring where a thread of ours would have one.
//
// Too many on the way is as bad as too few: a virtio disk of 128 tags read
// a cold million-user tree in 13 s with 120 files on the way over all
// rings, in 17 to 19 s with 60 or 128 threads, and in 33 s with 960 (15
// rings of 64). So the rings share kInFlight between them.
#pragma once

#include <cstddef>
#include <span>

#include "stats/membership.h"
#include "stats/uring.h"

namespace clanrank {

// Whether this process can scan through io_uring: the kernel has it, lets
// this process have a ring, and knows every operation the scan makes. Asked
// of the kernel once.
bool uringusable();

class UringReader {
 public:
  static constexpr unsigned kInFlight = 128, kMinDepth = 4, kMaxDepth = kInFlight;
  // The files each of `rings` rings keeps on the way.
  static unsigned depthfor(unsigned rings);

  explicit UringReader(unsigned depth) : depth_(depth) {}
  // 0, or why there is no ring (the scan then reads the files itself).
  int setup();
  // out[i] for user first + i. Once the kernel stops taking entries (short
  // of memory), what it holds is waited for and every user not yet done,
  // in this block and the later ones, is read by readmembership.
  void fill(int usersdir, bool followlinks, std::size_t first, std::span<Membership> out);

 private:
  struct File {
    std::size_t index = 0;  // into out
    int fd = -1;            // open until its close is reaped
    ssize_t got = 0;        // bytes of the first line so far, or -1
    bool busy = false;      // on the way
    int linked = 0;         // of a read and close linked: how many are still to come
    ssize_t whole = 0;      // what one read of it must give: the file, up to a name's size
    bool redo = false;      // to be read again by readmembership
    unsigned char line[maxgroupname] = {};
    char path[kMembershipPathSize] = {};
  };
  enum Op : unsigned { kOpen, kRead, kClose };

  void open(File& f, int usersdir, bool followlinks, std::uint64_t slot);
  void read(File& f, std::uint64_t slot, bool thenclose);
  void close(File& f, std::uint64_t slot);
  void closed(File& f);
  void opened(File& f, int fd, Membership& out, std::uint64_t slot);
  void readstep(File& f, int res, Membership& out, std::uint64_t slot);
  bool step(File& f, int res, unsigned op, Membership& out, std::uint64_t slot);
  void drain();
  io_uring_sqe* entry(std::uint64_t slot, Op op);

  struct Block {
    int usersdir = -1;
    bool followlinks = true;
    std::size_t first = 0;
  };

  Uring ring_;
  Block block_;  // what fill() reads
  bool broken_ = false;
  const unsigned depth_;  // at most kMaxDepth
  File files_[kMaxDepth];
};

}  // namespace clanrank
