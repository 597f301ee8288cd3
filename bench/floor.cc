// floor: the least any run must do on an installation, to measure clanrank
// against: read the whole user base, then open, read (up to 30 bytes) and
// close every user's membership file relative to the one open users
// directory.
//
//   floor ROOT [THREADS]
//
// THREADS (default 1) splits the users into that many contiguous slices, one
// std::thread each, all sharing the users directory descriptor: the floor of
// a scan that uses that many threads. 1 is the serial floor and starts no
// thread. The user base is always read first and by one thread, as a run
// needs it before it can scan.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Whole records read, or -1 when the user base cannot be opened.
long readuserbase(const std::string& root) {
  int ub = ::open((root + "/data/userbase.dat").c_str(), O_RDONLY);
  if (ub < 0) return -1;
  std::vector<char> chunk(1024 * 316);
  std::size_t bytes = 0;
  for (ssize_t n; (n = ::read(ub, chunk.data(), chunk.size())) > 0;)
    bytes += static_cast<std::size_t>(n);
  ::close(ub);
  return static_cast<long>(bytes / 316);
}

// Users [from, to): how many have a membership file with at least one byte.
std::size_t scan(int dir, std::size_t from, std::size_t to) {
  std::size_t found = 0;
  char path[40], line[30];
  for (std::size_t n = from; n < to; ++n) {
    char* end = std::to_chars(path, path + 20, n).ptr;
    std::copy_n("/group.dat", 11, end);
    int fd = ::openat(dir, path, O_RDONLY);
    if (fd < 0) continue;
    found += ::read(fd, line, sizeof line) > 0;
    ::close(fd);
  }
  return found;
}

std::size_t parallelscan(int dir, std::size_t users, unsigned threads) {
  if (threads == 1) return scan(dir, 0, users);
  std::vector<std::size_t> found(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back(
        [&, t] { found[t] = scan(dir, users * t / threads, users * (t + 1) / threads); });
  for (std::thread& t : pool) t.join();
  std::size_t total = 0;
  for (std::size_t f : found) total += f;
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const std::string root = argv[1];
  const long threads = argc == 3 ? std::atol(argv[2]) : 1;
  if (threads < 1 || threads > 1024) return 2;
  const long records = readuserbase(root);
  if (records < 0) return 1;
  const auto users = static_cast<std::size_t>(records);
  int dir = ::open((root + "/users").c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0) return 1;
  std::size_t found = parallelscan(dir, users, static_cast<unsigned>(threads));
  ::close(dir);
  std::printf("%zu users, %zu membership files, %ld threads\n", users, found, threads);
  return 0;
}
