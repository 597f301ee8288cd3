// uringfloor: the least a run must do when io_uring does the waiting, to
// measure clanrank against: read the whole user base and, meanwhile, open,
// read (up to 30 bytes) and close every user's membership file through
// io_uring with direct descriptors, which no table of open files ever sees.
//
//   uringfloor ROOT RINGS [DEPTH]
//
// The users are split into RINGS contiguous slices, one thread and one ring
// each, DEPTH files (default 64) on the way per ring; each file is an
// open, a read and a close linked in the kernel, so one submission carries
// it whole. The number of users comes from the user base's size, so the
// scan starts at once, while the main thread reads the user base, as
// clanrank's does. No check of any kind is made on the files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "stats/uring.h"

namespace {

constexpr long kRecord = 316;

long readuserbase(int ub) {
  std::vector<char> chunk(1024 * kRecord);
  std::size_t bytes = 0;
  for (ssize_t n; (n = ::read(ub, chunk.data(), chunk.size())) > 0;)
    bytes += static_cast<std::size_t>(n);
  return static_cast<long>(bytes / kRecord);
}

std::uint64_t pointer(const void* p) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

struct Slot {
  char path[40];
  char line[30];
};

// Users [from, to) through one ring: how many files gave at least one byte,
// or -1 when the ring could not be had.
long scan(int dir, std::size_t from, std::size_t to, unsigned depth) {
  clanrank::Uring ring;
  if (ring.setup(depth * 4) != 0) return -1;
  std::vector<int> sparse(depth, -1);
  if (::syscall(SYS_io_uring_register, ring.fd(), IORING_REGISTER_FILES, sparse.data(), depth) < 0)
    return -1;
  (void)ring.maxworkers(depth);
  std::vector<Slot> slots(depth);
  std::vector<unsigned> freeslots;
  for (unsigned s = depth; s-- > 0;) freeslots.push_back(s);
  long found = 0;
  std::size_t next = from, busy = 0;
  while (next < to || busy > 0) {
    for (; next < to && !freeslots.empty(); ++next, ++busy) {
      const unsigned s = freeslots.back();
      freeslots.pop_back();
      char* end = std::to_chars(slots[s].path, slots[s].path + 20, next).ptr;
      std::memcpy(end, "/group.dat", sizeof "/group.dat");
      io_uring_sqe* open = ring.sqe();
      open->opcode = IORING_OP_OPENAT;
      open->fd = dir;
      open->addr = pointer(slots[s].path);
      open->open_flags = O_RDONLY;
      open->file_index = s + 1;
      open->flags = IOSQE_IO_LINK;
      open->user_data = s * 4 + 0;
      io_uring_sqe* read = ring.sqe();
      read->opcode = IORING_OP_READ;
      read->fd = static_cast<int>(s);
      read->addr = pointer(slots[s].line);
      read->len = sizeof slots[s].line;
      read->flags = IOSQE_FIXED_FILE | IOSQE_IO_LINK;
      read->user_data = s * 4 + 1;
      io_uring_sqe* close = ring.sqe();
      close->opcode = IORING_OP_CLOSE;
      close->file_index = s + 1;
      close->user_data = s * 4 + 2;
    }
    if (ring.submit(1) != 0) return -1;
    ring.reap([&](std::uint64_t data, int res) {
      if (data % 4 == 1 && res > 0) ++found;
      if (data % 4 == 2) freeslots.push_back(static_cast<unsigned>(data / 4)), --busy;
    });
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const std::string root = argv[1];
  const long rings = std::atol(argv[2]);
  const long depth = argc == 4 ? std::atol(argv[3]) : 64;
  if (rings < 1 || rings > 1024 || depth < 1 || depth > 1024) return 2;
  int ub = ::open((root + "/data/userbase.dat").c_str(), O_RDONLY);
  struct stat st;
  if (ub < 0 || ::fstat(ub, &st) != 0) return 1;
  const auto users = static_cast<std::size_t>(st.st_size / kRecord);
  int dir = ::open((root + "/users").c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0) return 1;
  std::vector<long> found(static_cast<std::size_t>(rings));
  std::vector<std::thread> pool;
  for (long t = 0; t < rings; ++t) {
    const std::size_t from = users * t / rings, to = users * (t + 1) / rings;
    pool.emplace_back(
        [&, t, from, to] { found[t] = scan(dir, from, to, static_cast<unsigned>(depth)); });
  }
  const long records = readuserbase(ub);
  for (std::thread& t : pool) t.join();
  ::close(ub);
  ::close(dir);
  long total = 0;
  for (long f : found) {
    if (f < 0) return 1;
    total += f;
  }
  std::printf("%ld users, %ld membership files, %ld rings of %ld\n", records, total, rings, depth);
  return 0;
}
