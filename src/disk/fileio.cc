/*
 * Wraps raw system calls in loops that carry on after short or interrupted reads and writes, in
 * opens that do not block, and in path and directory lookups. readinput chains openinput,
 * readablesize and readfull, while produceinto gathers the pieces a producer hands it into a
 * buffer and passes that to writeall. No state is kept between calls.
 */
#include "disk/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace clanrank {

std::string syserror(std::string_view text, int errnum) {
  std::string line(text);
  line += ": ";
  line += std::strerror(errnum);
  return line;
}

void warnline(std::string_view line) {
  // A string_view need not end in a zero byte, so the length goes along as the precision.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

int refusedkind(mode_t mode, Devices devices) {
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return ENXIO;
  if (S_ISDIR(mode)) return EISDIR;
  if (S_ISCHR(mode) && devices == Devices::refused) return ENXIO;
  return 0;
}

// A count below `len` means the file ended, so callers that need it all compare the two. After an
// error the bytes already read are not reported.
ssize_t readfull(Sys& sys, int fd, void* buf, std::size_t len) {
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t got = 0;
  while (got < len) {
    ssize_t n = sys.read(fd, p + got, len - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

ssize_t readfull(int fd, void* buf, std::size_t len) {
  Sys kernel;
  return readfull(kernel, fd, buf, len);
}

int readablesize(int fd, std::size_t* size) {
  *size = 0;
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  *size = static_cast<std::size_t>(st.st_size);
  return 0;
}

int readinput(const std::string& path, std::size_t limit, std::string* bytes) {
  int fd = -1;
  if (int e = openinput(path, &fd); e != 0) return e;
  std::size_t size = 0;
  int e = readablesize(fd, &size);
  if (e == 0 && size > limit) e = EFBIG;
  if (e == 0) {
    bytes->assign(size, '\0');
    ssize_t got = readfull(fd, bytes->data(), size);
    if (got < 0) e = errno;
    // The file may have shrunk since its size was taken, so the padding beyond what arrived is cut
    // off.
    if (got >= 0) bytes->resize(static_cast<std::size_t>(got));
  }
  (void)::close(fd);
  return e;
}

// With `at` 100 and 10 bytes to go, a pwrite that takes 4 leaves 6 bytes for offset 104. A
// negative `at` uses and moves the file's own offset.
int writeall(Sys& sys, int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    ssize_t n = at < 0 ? sys.write(fd, bytes.data(), bytes.size())
                       : sys.pwrite(fd, bytes.data(), bytes.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Trying again after a write that took nothing could loop for ever.
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    if (at >= 0) at += n;
  }
  return 0;
}

int produceinto(Sys& sys, int fd, const Content& content, std::size_t from,
                const std::function<void(std::string_view)>& seen) {
  constexpr std::size_t kBufferSize = 64 * 1024;
  std::string buf;
  std::size_t at = 0;
  int e = 0;
  auto flush = [&] {
    if (e == 0) e = writeall(sys, fd, buf);
    buf.clear();
    return e == 0;
  };
  const bool done = content.produce([&](std::string_view piece) {
    if (seen) seen(piece);
    // With `from` 100 and two pieces of 60 bytes, the first is skipped whole, the second loses 40,
    // and its last 20 bytes are written.
    const std::size_t skip = at < from ? std::min(from - at, piece.size()) : 0;
    at += piece.size();
    for (piece.remove_prefix(skip); !piece.empty();) {
      const std::size_t take = std::min(piece.size(), kBufferSize - buf.size());
      buf.append(piece.substr(0, take));
      piece.remove_prefix(take);
      // Only full buffers go out here. After a failed flush the producer is told to stop, and `e`
      // keeps the first errno.
      if (buf.size() == kBufferSize && !flush()) return false;
    }
    return true;
  });
  // A producer stopped by a failed write also returns false, so EIO is set only when no write
  // error explains it.
  if (e == 0 && !done) e = EIO;
  if (e == 0) flush();
  return e;
}

void syncdir(Sys& sys, const std::string& dir) {
  int fd = sys.openat(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  (void)sys.fsync(fd);
  (void)sys.close(fd);
}

std::vector<std::string> listnames(Sys& sys, const std::string& dir) {
  std::vector<std::string> names;
  int fd = sys.openat(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return names;
  alignas(8) char buf[32768];
  for (;;) {
    ssize_t n = sys.getdents64(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      // struct linux_dirent64: u64 inode, s64 offset, u16 record length,
      // u8 type, then the zero-terminated name.
      unsigned short reclen;
      std::memcpy(&reclen, buf + at + 16, sizeof reclen);
      // The name follows 8 + 8 + 2 + 1 = 19 bytes of fixed fields. Records differ in length, so
      // reclen leads to the next.
      const char* name = buf + at + 19;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
      at += reclen;
    }
  }
  (void)sys.close(fd);
  return names;
}

int clearnonblocking(Sys& sys, int fd) {
  int flags = sys.fcntl(fd, F_GETFL, 0);
  if (flags < 0 || sys.fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

// "a/b" gives "a", and "/b" gives "/" rather than an empty string.
std::string dirof(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string leafof(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool filemissing(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to nothing counts as missing. Other failures, such as a denied
  // search, do not, since something may be there.
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

int openinput(const std::string& path, int* fd) {
  *fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) return errno;
  struct stat st;
  Sys kernel;
  // O_NONBLOCK lets the open of a FIFO return at once, so its type can be checked and refused here
  // before the flag is cleared for normal reads.
  int e = ::fstat(*fd, &st) != 0 ? errno : refusedkind(st.st_mode, Devices::allowed);
  if (e == 0) e = clearnonblocking(kernel, *fd);
  if (e == 0) return 0;
  (void)::close(*fd);
  *fd = -1;
  return e;
}

}  // namespace clanrank
