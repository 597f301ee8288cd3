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

// Reads as much of the first line as a name can hold. One read normally
// gets it whole; keep going only while the bytes so far hold no end of
// line, as a line reader would. Returns the bytes read, or -1.
ssize_t readfirstline(int fd, unsigned char* line, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, line + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    std::size_t before = got;
    got += static_cast<std::size_t>(n);
    for (std::size_t i = before; i < got; ++i)
      if (endsname(line[i])) return static_cast<ssize_t>(got);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

Membership readmembership(int usersdir, std::size_t user) {
  char path[32];
  char* end = std::to_chars(path, path + 20, user).ptr;  // 20 digits hold any size_t
  std::memcpy(end, "/group.dat", sizeof "/group.dat");

  Membership m;
  int fd = ::openat(usersdir, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    m.state = errno == ENOENT || errno == ENOTDIR ? Membership::absent : Membership::unreadable;
    return m;
  }
  unsigned char line[maxgroupname];
  ssize_t got = readfirstline(fd, line, sizeof line);
  (void)::close(fd);
  if (got <= 0) {
    m.state = got < 0 ? Membership::unreadable : Membership::empty;
    return m;
  }
  m.state = Membership::named;
  while (m.size < got && !endsname(line[m.size])) {
    m.text[m.size] = static_cast<char>(line[m.size]);
    ++m.size;
  }
  return m;
}

}  // namespace clanrank
