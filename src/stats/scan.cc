#include "stats/scan.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "stats/threadsanitizer.h"

namespace clanrank {

namespace {

// ThreadSanitizer keeps one table of descriptors for the whole process, so
// a number that two workers' own tables hold at once reads to it as a race
// on that descriptor. Under it the workers share the process's table.
constexpr bool kOwnTables = !kThreadSanitizer;

}  // namespace

static_assert(sizeof(Membership) == 31);

unsigned usablecores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0)
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
  return std::max(std::thread::hardware_concurrency(), 1u);
}

unsigned defaultscanthreads() {
  return std::min(usablecores(), kMaxScanThreads);
}

ScanOptions runscanoptions(unsigned threads, ScanPath path, bool staysroot) {
  return ScanOptions{.threads = threads, .followlinks = !staysroot, .path = path};
}

MembershipScan::MembershipScan(int usersdir, std::size_t users, const ScanOptions& options)
    : usersdir_(usersdir),
      followlinks_(options.followlinks),
      uring_(options.path != ScanPath::threads && usersdir >= 0 && uringusable()),
      users_(users),
      blocks_((users + kBlockUsers - 1) / kBlockUsers),
      slots_(std::clamp(options.threads > 1 ? options.ring : 1, std::size_t{1},
                        std::max(blocks_, std::size_t{1}))) {
  const unsigned threads = options.threads;
  if (threads > 1 && blocks_ > 1) {
    rings_ = static_cast<unsigned>(std::min<std::size_t>(threads, blocks_));
    // A machine that refuses more threads gets the scan with those it gave.
    try {
      for (unsigned t = 0; t < threads && t < blocks_; ++t)
        workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
  }
  if (!workers_.empty()) return;
  rings_ = 1;
  slots_.resize(1);
  if (uring_ && blocks_ > 0) serialreader_ = ownreader();
}

MembershipScan::~MembershipScan() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  freed_.notify_all();
  for (std::thread& t : workers_) t.join();
  if (usersdir_ >= 0) (void)::close(usersdir_);
}

std::size_t MembershipScan::blockusers(std::size_t block) const {
  return std::min(kBlockUsers, users_ - block * kBlockUsers);
}

void MembershipScan::fill(Slot& slot, std::size_t block, UringReader* reader) const {
  const std::size_t first = block * kBlockUsers, count = blockusers(block);
  slot.entries.resize(count);
  if (reader)
    reader->fill(usersdir_, followlinks_, first, slot.entries);
  else
    for (std::size_t i = 0; i < count; ++i)
      slot.entries[i] =
          usersdir_ >= 0 ? readmembership(usersdir_, first + i, followlinks_) : Membership{};
  slot.block = block;
}

std::unique_ptr<UringReader> MembershipScan::ownreader() const {
  auto reader = std::make_unique<UringReader>(UringReader::depthfor(rings_));
  if (reader->setup() != 0) reader.reset();
  return reader;
}

// Where unshare is refused (a filter, an old kernel) the worker goes on in
// the process's table; then it must close nothing, as the rest is not its.
void MembershipScan::privatetable() const {
  if (!kOwnTables || ::unshare(CLONE_FILES) != 0) return;
  constexpr unsigned kFirst = 3, kLast = ~0u;  // past the standard descriptors
  const auto keep = static_cast<unsigned>(usersdir_);
  if (usersdir_ < static_cast<int>(kFirst)) {
    (void)::close_range(kFirst, kLast, 0);
    return;
  }
  if (keep > kFirst) (void)::close_range(kFirst, keep - 1, 0);
  (void)::close_range(keep + 1, kLast, 0);
}

void MembershipScan::work() {
  privatetable();
  try {
    const std::unique_ptr<UringReader> reader = uring_ ? ownreader() : nullptr;
    fillblocks(reader.get());
  } catch (...) {
    std::lock_guard lock(mu_);
    if (!failed_) failed_ = std::current_exception();
    stopping_ = true;
    filled_.notify_all();
    freed_.notify_all();
  }
}

void MembershipScan::fillblocks(UringReader* reader) {
  std::unique_lock lock(mu_);
  for (;;) {
    // Block b goes into slot b % ring, once the reader is done with b - ring.
    freed_.wait(lock, [&] {
      return stopping_ || claimed_ == blocks_ || claimed_ < released_ + slots_.size();
    });
    if (stopping_ || claimed_ == blocks_) return;
    const std::size_t block = claimed_++;
    Slot& slot = slots_[block % slots_.size()];
    lock.unlock();
    fill(slot, block, reader);
    lock.lock();
    slot.ready = true;
    filled_.notify_all();
  }
}

std::span<const Membership> MembershipScan::next() {
  if (current_ == blocks_) return {};
  const std::size_t block = current_++;
  Slot& slot = slots_[block % slots_.size()];
  if (workers_.empty()) {
    fill(slot, block, serialreader_.get());
    return slot.entries;
  }
  std::unique_lock lock(mu_);
  if (block > 0) {  // the reader is done with the block before
    slots_[(block - 1) % slots_.size()].ready = false;
    released_ = block;
    freed_.notify_all();
  }
  filled_.wait(lock, [&] { return failed_ || (slot.ready && slot.block == block); });
  if (failed_) std::rethrow_exception(failed_);
  return slot.entries;
}

}  // namespace clanrank
