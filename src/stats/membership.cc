#include "stats/membership.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

namespace clanrank {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The same one step at a time, for a kernel without openat2 or a system
// call filter that refuses it; a link fails with ELOOP, as openat2 has it.
int opennolinksbysteps(int usersdir, const char* user) {
  int dir = ::openat(usersdir, user, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    struct stat st;
    int e = errno;
    if (e == ENOTDIR && ::fstatat(usersdir, user, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
      e = ELOOP;
    errno = e;
    return -1;
  }
  int fd = ::openat(dir, "group.dat", kOpenFlags | O_NOFOLLOW);
  int e = errno;
  (void)::close(dir);
  errno = e;
  return fd;
}

// Opens "<n>/group.dat" below the users directory following no symbolic
// link.
int opennolinks(int usersdir, const char* path, const char* user) {
  struct open_how how {};
  how.flags = kOpenFlags;
  how.resolve = nolinksresolve();
  int fd = static_cast<int>(::syscall(SYS_openat2, usersdir, path, &how, sizeof how));
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) fd = opennolinksbysteps(usersdir, user);
  return fd;
}

}  // namespace

int membershipopenflags() {
  return kOpenFlags;
}

std::size_t membershippath(std::size_t user, char (&path)[kMembershipPathSize]) {
  char* end = std::to_chars(path, path + 20, user).ptr;  // 20 digits hold any size_t
  std::memcpy(end, "/group.dat", sizeof "/group.dat");
  return static_cast<std::size_t>(end - path);
}

// RESOLVE_BENEATH would add nothing: the path is ours, a number and
// "group.dat", with no ".." and no leading "/", so with no link followed the
// walk only goes down. It would cost much: its last check takes the lock of
// every mount in the system, which at a million opens on many cores took a
// quarter of the scan's time waiting for it.
std::uint64_t nolinksresolve() {
  return RESOLVE_NO_SYMLINKS;
}

// A hard link made elsewhere would be read as root too, so without links
// only a file with no other name is read.
int mayread(int fd, bool followlinks, struct stat* given) {
  struct stat own;
  struct stat& st = given ? *given : own;
  if (::fstat(fd, &st) != 0) return errno;
  // A FIFO would give up its writer's bytes, even to --check, which must
  // change nothing; a terminal a root run's typed-ahead line.
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return ENXIO;
  if (!followlinks && S_ISREG(st.st_mode) && st.st_nlink > 1) return EMLINK;
  return 0;
}

Membership::State openfailure(int err) {
  return err == ENOENT || err == ENOTDIR ? Membership::absent : Membership::unreadable;
}

bool endsname(unsigned char c) {
  return c == '\r' || c == '\n' || c == '\0';
}

Membership membershipfrom(const unsigned char* line, ssize_t got) {
  Membership m;
  if (got <= 0) {
    m.state = got < 0 ? Membership::unreadable : Membership::empty;
    return m;
  }
  m.state = Membership::named;
  while (m.size < got && m.size < maxgroupname && !endsname(line[m.size])) {
    m.text[m.size] = static_cast<char>(line[m.size]);
    ++m.size;
  }
  return m;
}

// One read normally gets it whole; keep going only while the bytes so far
// hold no end of line, as a line reader would.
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

Membership readmembership(int usersdir, std::size_t user, bool followlinks) {
  char path[kMembershipPathSize];
  const std::size_t dirlen = membershippath(user, path);
  int fd = -1;
  if (followlinks) {
    fd = ::openat(usersdir, path, kOpenFlags);
  } else {
    const std::string dir(path, dirlen);
    fd = opennolinks(usersdir, path, dir.c_str());
  }
  if (fd < 0) {
    Membership m;
    m.state = openfailure(errno);
    return m;
  }
  if (mayread(fd, followlinks) != 0) {
    (void)::close(fd);
    Membership m;
    m.state = Membership::unreadable;
    return m;
  }
  unsigned char line[maxgroupname];
  ssize_t got = readfirstline(fd, line, sizeof line);
  (void)::close(fd);
  return membershipfrom(line, got);
}

}  // namespace clanrank
