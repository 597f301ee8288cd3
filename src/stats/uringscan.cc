#include "stats/uringscan.h"

#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace clanrank {

namespace {

constexpr unsigned kOps = 4;  // user_data: slot * kOps + op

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

int UringReader::setup() {
  if (int e = ring_.setup(kDepth); e != 0) return e;
  if (!ring_.supports({IORING_OP_OPENAT2, IORING_OP_READ, IORING_OP_CLOSE})) return ENOSYS;
  // Every file on the way may wait for the disk at once, even on two
  // cores; a kernel before 5.15 keeps its own limit.
  (void)ring_.maxworkers(kDepth);
  return 0;
}

// Never short while every slot has at most one entry on the way and the
// ring has one entry per slot; should it be, the ring is given up.
io_uring_sqe* UringReader::entry(std::uint64_t slot, Op op) {
  io_uring_sqe* e = broken_ ? nullptr : ring_.sqe();
  if (!e) {
    broken_ = true;
    return nullptr;
  }
  e->opcode = op == kOpen ? IORING_OP_OPENAT2 : op == kRead ? IORING_OP_READ : IORING_OP_CLOSE;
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

// At the file's position, as read() is.
void UringReader::read(File& f, std::uint64_t slot) {
  if (io_uring_sqe* e = entry(slot, kRead)) {
    const auto got = static_cast<std::size_t>(f.got);
    e->fd = f.fd;
    e->addr = pointer(f.line + got);
    e->len = static_cast<std::uint32_t>(sizeof f.line - got);
    e->off = ~std::uint64_t{0};
  }
}

void UringReader::close(File& f, std::uint64_t slot) {
  if (io_uring_sqe* e = entry(slot, kClose)) e->fd = f.fd;
}

// Takes the next step after `op` gave `res`: true while the file is still
// on the way, false once its slot is free again.
bool UringReader::step(File& f, int res, unsigned op, bool followlinks, Membership& out,
                       std::uint64_t slot) {
  if (op == kClose) {
    f.fd = -1;
    return false;
  }
  if (op == kOpen) {
    if (res < 0) {
      out = Membership{.state = openfailure(-res)};
      return false;
    }
    f.fd = res;
    mode_t type = 0;
    if (mayread(f.fd, followlinks, &type) != 0) {
      out = Membership{.state = Membership::unreadable};
      close(f, slot);
    } else if (S_ISFIFO(type)) {
      // io_uring waits for a FIFO's writer (even with RWF_NOWAIT it gives
      // no bytes), where read() of a descriptor opened without blocking
      // never waits: the rare FIFO is read here.
      out = membershipfrom(f.line, readfirstline(f.fd, f.line, sizeof f.line));
      close(f, slot);
    } else {
      read(f, slot);
    }
    return true;
  }
  if (res == -EINTR) {
    read(f, slot);
    return true;
  }
  if (res < 0) {
    f.got = -1;
  } else if (res > 0) {
    // Reads on only while the bytes so far hold no end of line, as
    // readmembership's line reader does.
    const auto before = static_cast<std::size_t>(f.got);
    f.got += res;
    bool ended = static_cast<std::size_t>(f.got) == sizeof f.line;
    for (std::size_t i = before; i < static_cast<std::size_t>(f.got) && !ended; ++i)
      ended = endsname(f.line[i]);
    if (!ended) {
      read(f, slot);
      return true;
    }
  }
  out = membershipfrom(f.line, f.got);
  close(f, slot);
  return true;
}

// Waits for what the kernel holds, so that nothing it completes later
// writes into these files' buffers, and closes what it opened.
void UringReader::drain() {
  while (ring_.inflight() > 0 && ring_.wait() == 0)
    ring_.reap([&](std::uint64_t data, int res) {
      File& f = files_[data / kOps];
      if (data % kOps == kOpen && res >= 0) f.fd = res;
      if (data % kOps == kClose) f.fd = -1;
    });
  for (File& f : files_)
    if (f.fd >= 0) (void)::close(f.fd), f.fd = -1;
}

void UringReader::fill(int usersdir, bool followlinks, std::size_t first,
                       std::span<Membership> out) {
  unsigned freeslots[kDepth], nfree = 0;
  for (unsigned s = kDepth; s-- > 0;) freeslots[nfree++] = s;
  std::size_t next = 0;
  while (!broken_) {
    for (; next < out.size() && nfree > 0 && !broken_; ++next) {
      const unsigned s = freeslots[--nfree];
      File& f = files_[s];
      f = File{.index = next, .busy = true};
      (void)membershippath(first + next, f.path);
      open(f, usersdir, followlinks, s);
    }
    if (nfree == kDepth || broken_) break;
    if (ring_.submit(1) != 0) {
      broken_ = true;
      break;
    }
    ring_.reap([&](std::uint64_t data, int res) {
      const std::uint64_t slot = data / kOps;
      File& f = files_[slot];
      if (step(f, res, static_cast<unsigned>(data % kOps), followlinks, out[f.index], slot)) return;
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
