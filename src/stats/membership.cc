#include "stats/membership.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace clanrank {

namespace {
bool endsname(unsigned char c) {
  return c == '\r' || c == '\n' || c == '\0';
}

// The group name in the first line of `bytes`, as read from such a file.
GroupName groupname(const unsigned char* bytes, std::size_t len) {
  GroupName name;
  std::size_t n = len < maxgroupname ? len : maxgroupname;
  while (name.size < n && !endsname(bytes[name.size])) {
    name.text[name.size] = static_cast<char>(bytes[name.size]);
    ++name.size;
  }
  return name;
}
}  // namespace

bool readmembership(int usersdir, std::size_t user, GroupName& name) {
  char path[32];
  auto [end, ec] = std::to_chars(path, path + 20, user);
  (void)ec;  // 20 digits always fit a size_t
  std::memcpy(end, "/group.dat", sizeof "/group.dat");

  int fd = ::openat(usersdir, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  // One read normally gets the whole line; keep going only while the bytes
  // so far hold no end of line, as a line reader would.
  unsigned char line[maxgroupname];
  std::size_t got = 0;
  bool failed = false;
  while (got < sizeof line) {
    ssize_t n = ::read(fd, line + got, sizeof line - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    std::size_t before = got;
    got += static_cast<std::size_t>(n);
    bool ended = false;
    for (std::size_t i = before; i < got && !ended; ++i) ended = endsname(line[i]);
    if (ended) break;
  }
  (void)::close(fd);
  if (failed || got == 0) return false;
  name = groupname(line, got);
  return true;
}

}  // namespace clanrank
