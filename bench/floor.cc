// floor: the least any run must do on an installation, to measure clanrank
// against: read the whole user base, then open, read (up to 30 bytes) and
// close every user's membership file relative to the open users directory.
//
//   floor ROOT
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string root = argv[1];
  int ub = ::open((root + "/data/userbase.dat").c_str(), O_RDONLY);
  if (ub < 0) return 1;
  std::vector<char> chunk(1024 * 316);
  std::size_t bytes = 0;
  for (ssize_t n; (n = ::read(ub, chunk.data(), chunk.size())) > 0;)
    bytes += static_cast<std::size_t>(n);
  ::close(ub);
  const std::size_t users = bytes / 316;

  int dir = ::open((root + "/users").c_str(), O_RDONLY | O_DIRECTORY);
  std::size_t found = 0;
  char path[40], line[30];
  for (std::size_t n = 0; n < users; ++n) {
    char* end = std::to_chars(path, path + 20, n).ptr;
    std::copy_n("/group.dat", 11, end);
    int fd = ::openat(dir, path, O_RDONLY);
    if (fd < 0) continue;
    found += ::read(fd, line, sizeof line) > 0;
    ::close(fd);
  }
  ::close(dir);
  std::printf("%zu users, %zu membership files\n", users, found);
  return 0;
}
