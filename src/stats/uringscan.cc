#include "stats/uringscan.h"

#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "stats/threadsanitizer.h"

namespace clanrank {

namespace {

constexpr unsigned kOps = 4;  // user_data: slot * kOps + op

// ThreadSanitizer keeps a shadow of every descriptor number and learns of a
// number's end only from close(); a file the ring opens and closes unseen
// leaves the number looking used when another thread's file gets it. Under
// it the ring closes nothing: a no-op takes the close's place in the chain
// and the file is closed by close() when the no-op completes.
constexpr bool kRingCloses = !kThreadSanitizer;

std::uint64_t pointer(const void* p) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

open_how howtoopen(bool followlinks) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(membershipopenflags());
  how.resolve = followlinks ? 0 : nolinksresolve();
  return how;
}

}  // namespace

bool uringusable() {
  static const bool usable = [] {
    Uring ring;
    return ring.setup(2) == 0 &&
           ring.supports({IORING_OP_OPENAT2, IORING_OP_READ, IORING_OP_CLOSE});
  }();
  return usable;
}

unsigned UringReader::depthfor(unsigned rings) {
  return std::clamp(kInFlight / std::max(rings, 1u), kMinDepth, kMaxDepth);
}

int UringReader::setup() {
  if (depth_ < 1 || depth_ > kMaxDepth) return EINVAL;
  if (int e = ring_.setup(2 * depth_); e != 0) return e;  // a read and its close per file
  if (!ring_.supports({IORING_OP_OPENAT2, IORING_OP_READ, IORING_OP_CLOSE})) return ENOSYS;
  // Every file on the way may wait for the disk at once, even on two
  // cores; a kernel before 5.15 keeps its own limit.
  (void)ring_.maxworkers(depth_);
  return 0;
}

// Never short while every slot has at most two entries on the way and the
// ring has two entries per slot; should it be, the ring is given up.
io_uring_sqe* UringReader::entry(std::uint64_t slot, Op op) {
  io_uring_sqe* e = broken_ ? nullptr : ring_.sqe();
  if (!e) {
    broken_ = true;
    return nullptr;
  }
  e->opcode = op == kOpen   ? IORING_OP_OPENAT2
              : op == kRead ? IORING_OP_READ
                            : (kRingCloses ? IORING_OP_CLOSE : IORING_OP_NOP);
  e->user_data = slot * kOps + op;
  return e;
}

// The kernel reads the path and the open_how when the entry is handed over.
void UringReader::open(File& f, int usersdir, bool followlinks, std::uint64_t slot) {
  static const open_how kFollow = howtoopen(true), kNoLinks = howtoopen(false);
  if (io_uring_sqe* e = entry(slot, kOpen)) {
    e->fd = usersdir;
    e->addr = pointer(f.path);
    e->len = sizeof(open_how);
    e->off = pointer(followlinks ? &kFollow : &kNoLinks);
  }
}

// At the file's position, as read() is. `thenclose` links the close to
// the read, so that one submission carries both.
void UringReader::read(File& f, std::uint64_t slot, bool thenclose) {
  if (io_uring_sqe* e = entry(slot, kRead)) {
    const auto got = static_cast<std::size_t>(f.got);
    e->fd = f.fd;
    e->addr = pointer(f.line + got);
    e->len = static_cast<std::uint32_t>(sizeof f.line - got);
    e->off = ~std::uint64_t{0};
    if (thenclose) e->flags = IOSQE_IO_HARDLINK;  // closed whatever the read gave
  }
  if (thenclose) close(f, slot);
}

void UringReader::close(File& f, std::uint64_t slot) {
  if (io_uring_sqe* e = entry(slot, kClose); e && kRingCloses) e->fd = f.fd;
}

// The close's completion.
void UringReader::closed(File& f) {
  if (!kRingCloses && f.fd >= 0) (void)::close(f.fd);
  f.fd = -1;
}

// What the open gave: the file refused (a FIFO among them, which io_uring
// would wait on), or read and closed by the ring, a regular file in one
// submission.
void UringReader::opened(File& f, int fd, Membership& out, std::uint64_t slot) {
  f.fd = fd;
  struct stat st;
  if (mayread(f.fd, block_.followlinks, &st) != 0) {
    out = Membership{.state = Membership::unreadable};
    close(f, slot);
  } else if (S_ISREG(st.st_mode)) {
    // One read takes what a line reader would unless it comes back short
    // of the file's size, which a regular file hardly ever does; then the
    // user is read again by readmembership once the ring has closed it.
    f.linked = 2;
    f.whole = static_cast<ssize_t>(
        std::min<std::uint64_t>(sizeof f.line, static_cast<std::uint64_t>(st.st_size)));
    read(f, slot, true);
  } else {
    read(f, slot, false);
  }
}

// A read of a file read step by step: reads on only while the bytes so far
// hold no end of line, as readmembership's line reader does.
void UringReader::readstep(File& f, int res, Membership& out, std::uint64_t slot) {
  if (res == -EINTR) return read(f, slot, false);
  if (res < 0) {
    f.got = -1;
  } else if (res > 0) {
    const auto before = static_cast<std::size_t>(f.got);
    f.got += res;
    bool ended = static_cast<std::size_t>(f.got) == sizeof f.line;
    for (std::size_t i = before; i < static_cast<std::size_t>(f.got) && !ended; ++i)
      ended = endsname(f.line[i]);
    if (!ended) return read(f, slot, false);
  }
  out = membershipfrom(f.line, f.got);
  close(f, slot);
}

// Takes the next step after `op` gave `res`: true while the file is still
// on the way, false once its slot is free again.
bool UringReader::step(File& f, int res, unsigned op, Membership& out, std::uint64_t slot) {
  if (op == kOpen) {
    if (res < 0) {
      out = Membership{.state = openfailure(-res)};
      return false;
    }
    opened(f, res, out, slot);
    return true;
  }
  if (f.linked == 0) {  // step by step
    if (op == kClose) {
      closed(f);
      return false;
    }
    readstep(f, res, out, slot);
    return true;
  }
  if (op == kRead) {
    f.redo = res == -EINTR ||
             (res >= 0 && res < f.whole && !std::any_of(f.line, f.line + res, endsname));
    if (!f.redo) out = membershipfrom(f.line, res < 0 ? -1 : res);
  } else {
    closed(f);
  }
  if (--f.linked > 0) return true;
  if (f.redo) out = readmembership(block_.usersdir, block_.first + f.index, block_.followlinks);
  return false;
}

// Waits for what the kernel holds, so that nothing it completes later
// writes into these files' buffers, and closes what it opened.
void UringReader::drain() {
  while (ring_.inflight() > 0 && ring_.wait() == 0)
    ring_.reap([&](std::uint64_t data, int res) {
      File& f = files_[data / kOps];
      if (data % kOps == kOpen && res >= 0) f.fd = res;
      if (data % kOps == kClose) closed(f);
    });
  for (File& f : files_)
    if (f.fd >= 0) (void)::close(f.fd), f.fd = -1;
}

void UringReader::fill(int usersdir, bool followlinks, std::size_t first,
                       std::span<Membership> out) {
  block_ = {usersdir, followlinks, first};
  unsigned freeslots[kMaxDepth], nfree = 0;
  for (unsigned s = depth_; s-- > 0;) freeslots[nfree++] = s;
  std::size_t next = 0;
  while (!broken_) {
    for (; next < out.size() && nfree > 0 && !broken_; ++next) {
      const unsigned s = freeslots[--nfree];
      File& f = files_[s];
      f = File{.index = next, .busy = true};
      (void)membershippath(first + next, f.path);
      open(f, usersdir, followlinks, s);
    }
    if (nfree == depth_ || broken_) break;
    if (ring_.submit(1) != 0) {
      broken_ = true;
      break;
    }
    ring_.reap([&](std::uint64_t data, int res) {
      const std::uint64_t slot = data / kOps;
      File& f = files_[slot];
      if (step(f, res, static_cast<unsigned>(data % kOps), out[f.index], slot)) return;
      f.busy = false;
      freeslots[nfree++] = static_cast<unsigned>(slot);
    });
  }
  if (!broken_) return;
  drain();
  for (File& f : files_)
    if (f.busy)
      out[f.index] = readmembership(usersdir, first + f.index, followlinks), f.busy = false;
  for (; next < out.size(); ++next) out[next] = readmembership(usersdir, first + next, followlinks);
}

}  // namespace clanrank
