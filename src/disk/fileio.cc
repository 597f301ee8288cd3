#include "disk/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

ssize_t readfull(int fd, void* buf, std::size_t len) {
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t got = 0;
  while (got < len) {
    ssize_t n = ::read(fd, p + got, len - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

int readablesize(int fd, std::size_t* size) {
  *size = 0;
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  *size = static_cast<std::size_t>(st.st_size);
  return 0;
}

namespace {
// 0 when the open file may be read as an input, or the errno that refuses
// it. Once accepted, the file is read as any other (blocking) file is.
int refusedinput(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return ENXIO;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  return clearnonblocking(fd);
}
}  // namespace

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
    if (got >= 0) bytes->resize(static_cast<std::size_t>(got));
  }
  (void)::close(fd);
  return e;
}

namespace {
ssize_t plainwrite(void*, int fd, const void* buf, std::size_t len) {
  return ::write(fd, buf, len);
}
}  // namespace

int writeall(int fd, std::string_view bytes, WriteCall write, void* ctx) {
  if (write == nullptr) write = plainwrite;
  while (!bytes.empty()) {
    ssize_t n = write(ctx, fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

void syncdir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  (void)::close(fd);
}

int clearnonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

std::string dirof(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool filemissing(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

int openinput(const std::string& path, int* fd) {
  *fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) return errno;
  int e = refusedinput(*fd);
  if (e == 0) return 0;
  (void)::close(*fd);
  *fd = -1;
  return e;
}

}  // namespace clanrank
