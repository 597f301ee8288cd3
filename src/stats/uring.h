// A small io_uring by its three system calls, no library: one submission
// queue and one completion queue, used by one thread at a time.
//
// setup() asks the kernel for a ring and returns 0 or the error that says
// why there is none (ENOSYS on a kernel without io_uring or under a filter
// that refuses it, EPERM where io_uring_disabled or a container forbids it,
// ENOMEM). The owner gets entries with sqe(), hands them all to the kernel
// with submit(), and takes the completions with reap(). The caller keeps
// no more operations on the way than the ring has entries, so a completion
// always has room; the kernel then never drops one.
#pragma once

#include <linux/io_uring.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace clanrank {

class Uring {
 public:
  Uring() = default;
  ~Uring();
  Uring(const Uring&) = delete;
  Uring& operator=(const Uring&) = delete;

  // 0, or why the kernel gave no ring of `entries` (a power of two).
  int setup(unsigned entries);
  // Whether the kernel knows every one of `ops` (IORING_OP_...).
  bool supports(std::initializer_list<std::uint8_t> ops) const;
  // The ring's descriptor, for registrations beyond these.
  int fd() const { return fd_; }
  // Lets the kernel block in at most `workers` of its own threads at once
  // for this ring, whatever the number of cores. 0 or errno.
  int maxworkers(unsigned workers);

  // A cleared entry to fill, or nullptr when every entry is taken.
  io_uring_sqe* sqe();
  // Hands the entries filled since the last call to the kernel and waits
  // until at least `wait` completions are at hand. 0 or errno.
  int submit(unsigned wait);
  // Waits for a completion of what was handed over, without handing over
  // more. 0 or errno.
  int wait();
  // Operations handed to the kernel whose completions are not yet reaped.
  std::uint32_t inflight() const { return inflight_; }
  // Calls `f(user_data, res)` for each completion at hand, oldest first.
  template <typename F>
  void reap(F f);

 private:
  std::uint32_t load(std::uint32_t* at) const {
    return std::atomic_ref(*at).load(std::memory_order_acquire);
  }
  void store(std::uint32_t* at, std::uint32_t v) {
    std::atomic_ref(*at).store(v, std::memory_order_release);
  }

  int fd_ = -1;
  void* rings_ = nullptr;
  std::size_t ringsbytes_ = 0;
  io_uring_sqe* sqes_ = nullptr;
  std::size_t sqesbytes_ = 0;
  std::uint32_t *sqhead_ = nullptr, *sqtail_ = nullptr, *cqhead_ = nullptr, *cqtail_ = nullptr;
  std::uint32_t sqmask_ = 0, cqmask_ = 0, sqentries_ = 0;
  io_uring_cqe* cqes_ = nullptr;
  std::uint32_t tail_ = 0;      // our copy of the submission tail
  std::uint32_t pending_ = 0;   // filled, not yet handed to the kernel
  std::uint32_t inflight_ = 0;  // handed over, not yet reaped
};

template <typename F>
void Uring::reap(F f) {
  std::uint32_t head = *cqhead_;  // only this side writes it
  const std::uint32_t tail = load(cqtail_);
  for (; head != tail; ++head) {
    const io_uring_cqe& c = cqes_[head & cqmask_];
    --inflight_;
    f(c.user_data, c.res);
  }
  store(cqhead_, head);
}

}  // namespace clanrank
