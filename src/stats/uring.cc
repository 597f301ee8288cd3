/*
 * Drives an io_uring through raw system calls and two shared mappings. setup() must succeed before
 * anything else is used, as it fills in the queue pointers. From then on sqe() hands out entries
 * under a private tail, submit() publishes that tail and moves the count from pending_ to
 * inflight_, and reap() in the header lowers it again.
 */
#include "stats/uring.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace clanrank {

namespace {

int enter(int fd, unsigned submit, unsigned wait, unsigned flags) {
  return static_cast<int>(::syscall(SYS_io_uring_enter, fd, submit, wait, flags, nullptr, 0));
}

std::uint32_t* at(void* base, std::uint32_t offset) {
  return reinterpret_cast<std::uint32_t*>(static_cast<char*>(base) + offset);
}

}  // namespace

// Each part is tested by itself, because setup() can return early and leaves what it had obtained
// to be released here.
Uring::~Uring() {
  if (sqes_) (void)::munmap(sqes_, sqesbytes_);
  if (rings_) (void)::munmap(rings_, ringsbytes_);
  if (fd_ >= 0) (void)::close(fd_);
}

int Uring::setup(unsigned entries) {
  io_uring_params p;
  // Completions are gathered when the ring's thread next asks for them,
  // not by interrupting it; older kernels refuse the flag, and do without.
  for (unsigned flags : {unsigned{IORING_SETUP_COOP_TASKRUN}, 0u}) {
    // Cleared on each try, since the kernel expects unused fields to be zero and writes its
    // answers into the same structure.
    std::memset(&p, 0, sizeof p);
    p.flags = flags;
    fd_ = static_cast<int>(::syscall(SYS_io_uring_setup, entries, &p));
    if (fd_ >= 0 || errno != EINVAL) break;
  }
  if (fd_ < 0) return errno;
  // One mapping for both queues, and entries that survive a full queue:
  // kernels before 5.5 had neither and are not worth a second way.
  if (!(p.features & IORING_FEAT_SINGLE_MMAP) || !(p.features & IORING_FEAT_NODROP)) return ENOSYS;
  // The two queues share the mapping, so it must reach the end of whichever lies further out.
  ringsbytes_ = std::max(p.sq_off.array + p.sq_entries * sizeof(std::uint32_t),
                         p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe));
  void* rings = ::mmap(nullptr, ringsbytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_,
                       IORING_OFF_SQ_RING);
  if (rings == MAP_FAILED) return errno;
  rings_ = rings;
  sqesbytes_ = p.sq_entries * sizeof(io_uring_sqe);
  void* sqes = ::mmap(nullptr, sqesbytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_,
                      IORING_OFF_SQES);
  if (sqes == MAP_FAILED) return errno;
  sqes_ = static_cast<io_uring_sqe*>(sqes);
  sqhead_ = at(rings_, p.sq_off.head);
  sqtail_ = at(rings_, p.sq_off.tail);
  sqmask_ = *at(rings_, p.sq_off.ring_mask);
  sqentries_ = p.sq_entries;
  cqhead_ = at(rings_, p.cq_off.head);
  cqtail_ = at(rings_, p.cq_off.tail);
  cqmask_ = *at(rings_, p.cq_off.ring_mask);
  cqes_ = reinterpret_cast<io_uring_cqe*>(static_cast<char*>(rings_) + p.cq_off.cqes);
  // Entry i always sits in slot i of the queue.
  std::uint32_t* array = at(rings_, p.sq_off.array);
  // With this fixed order, publishing a new tail is enough to submit entries; the index array is
  // never written again.
  for (std::uint32_t i = 0; i < sqentries_; ++i) array[i] = i;
  tail_ = *sqtail_;
  return 0;
}

bool Uring::supports(std::initializer_list<std::uint8_t> ops) const {
  constexpr unsigned kOps = 256;
  std::vector<unsigned char> buf(sizeof(io_uring_probe) + kOps * sizeof(io_uring_probe_op));
  auto* probe = reinterpret_cast<io_uring_probe*>(buf.data());
  if (::syscall(SYS_io_uring_register, fd_, IORING_REGISTER_PROBE, probe, kOps) < 0) return false;
  for (std::uint8_t op : ops)
    if (op > probe->last_op || !(probe->ops[op].flags & IO_URING_OP_SUPPORTED)) return false;
  return true;
}

int Uring::maxworkers(unsigned workers) {
  unsigned counts[2] = {workers, workers};  // bounded, unbounded
  return ::syscall(SYS_io_uring_register, fd_, IORING_REGISTER_IOWQ_MAX_WORKERS, counts, 2) < 0
             ? errno
             : 0;
}

io_uring_sqe* Uring::sqe() {
  // Both counters run freely and wrap at 32 bits, and the unsigned difference stays right: tail 2
  // with head 4294967294 means 4 entries taken. The mask then turns the tail into a slot.
  if (tail_ - load(sqhead_) >= sqentries_) return nullptr;
  io_uring_sqe* e = &sqes_[tail_ & sqmask_];
  std::memset(e, 0, sizeof *e);
  ++tail_;
  ++pending_;
  return e;
}

int Uring::submit(unsigned wait) {
  // The release store makes the filled entries visible before the tail that covers them, so an
  // entry from sqe() must be complete by this call.
  store(sqtail_, tail_);
  for (;;) {
    int n = enter(fd_, pending_, wait, wait ? IORING_ENTER_GETEVENTS : 0);
    if (n > 0) {
      pending_ -= static_cast<std::uint32_t>(n);
      inflight_ += static_cast<std::uint32_t>(n);
      if (pending_ == 0) return 0;
      continue;  // the kernel took some; hand it the rest
    }
    // Entries were waiting but none was taken: this returns instead of spinning. They stay in
    // pending_, so a later submit() offers them again.
    if (n == 0) return pending_ == 0 ? 0 : EBUSY;
    // A signal interrupted the call before it took anything, so the same counts are tried again.
    if (errno != EINTR) return errno;
  }
}

int Uring::wait() {
  for (;;) {
    // Zero entries are offered, so those in pending_ stay there. The completion is left in the
    // queue for reap(), and inflight_ does not change here.
    if (enter(fd_, 0, 1, IORING_ENTER_GETEVENTS) >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace clanrank
