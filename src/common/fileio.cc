/*
 * Builds error texts, reads descriptors to the end, and replaces a file through a temporary one
 * beside it. ReplaceFile goes through open, write and commit in that order, and the target keeps
 * its old content until the rename in commit. A target that exists but is no regular file is
 * written in place instead. The first error is kept, drops the temporary file and is reported
 * again by later writes or a commit.
 */
#include "common/fileio.h"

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

bool failwith(std::string* err, int errnum) {
  *err = std::strerror(errnum);
  return false;
}

void prefixerror(std::string* err, std::string_view text) {
  std::string line(text);
  line += ": ";
  line += *err;
  *err = std::move(line);
}

void warnline(std::string_view line) {
  // The precision is needed because a string_view need not end in NUL.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

// Goes on after interrupted and short reads, so a result below len means end of file. On an error
// the count already read is lost.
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

// Returns 0 or an errno value. A directory can be opened for reading, so it is refused here.
int readablesize(int fd, std::size_t* size) {
  *size = 0;
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  *size = static_cast<std::size_t>(st.st_size);
  return 0;
}

// ---- fault seam ------------------------------------------------------------
// The only process-wide state of the program, and production never sets it.

namespace faults {
namespace {
Plan plan;
Counts seen;
bool armed = false;

// Counts even while disarmed; only arm() sets the counts back to 0. With failat 3 the third call
// fails, and with persistent each later one too.
bool due(long& counter, long failat) {
  ++counter;
  if (!armed || failat == 0) return false;
  return plan.persistent ? counter >= failat : counter == failat;
}
}  // namespace

void arm(const Plan& p) {
  plan = p;
  seen = Counts{};
  armed = true;
}
void disarm() {
  armed = false;
}
Counts counts() {
  return seen;
}
}  // namespace faults

namespace {

ssize_t checkedwrite(int fd, const void* data, std::size_t len) {
  if (faults::due(faults::seen.write, faults::plan.write)) {
    errno = faults::plan.err;
    return -1;
  }
  return ::write(fd, data, len);
}

int checkedfsync(int fd) {
  if (faults::due(faults::seen.fsync, faults::plan.fsync)) {
    errno = faults::plan.err;
    return -1;
  }
  return ::fsync(fd);
}

int checkedrename(const char* from, const char* to) {
  if (faults::due(faults::seen.rename, faults::plan.rename)) {
    errno = faults::plan.err;
    return -1;
  }
  return ::rename(from, to);
}

std::string dirof(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseof(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links until `path` names a file that is not one, or
// nothing at all (a new file goes where a dangling link points).
bool resolvelinks(std::string& path, int& err) {
  std::string link(4096, '\0');
  for (int hops = 0; hops < 40; ++hops) {
    ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) {
      // EINVAL means the path is there but is no link, ENOENT that nothing is there; both end the
      // walk.
      if (errno == EINVAL || errno == ENOENT) return true;
      err = errno;
      return false;
    }
    // readlink cuts a long target without an error, so a full buffer may hold only part of it.
    if (static_cast<std::size_t>(n) == link.size()) {
      err = ENAMETOOLONG;
      return false;
    }
    std::string next(link.data(), static_cast<std::size_t>(n));
    // A relative target starts from the link's own directory: /a/b pointing to c becomes /a/c.
    path = next.front() == '/' ? next : dirof(path) + "/" + next;
  }
  err = ELOOP;
  return false;
}

constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

ReplaceFile::~ReplaceFile() {
  abandon();
}

// Takes errnum by value, since the close and unlink in abandon() may change errno.
bool ReplaceFile::fail(int errnum, std::string* err) {
  if (err_ == 0) err_ = errnum;
  abandon();
  return failwith(err, err_);
}

// Clears both fields, so a second call does nothing. After a successful commit both are already
// clear, and the destructor leaves the new file alone.
void ReplaceFile::abandon() {
  if (fd_ >= 0) (void)::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) (void)::unlink(temp_.c_str());
  temp_.clear();
}

bool ReplaceFile::open(const std::string& path, mode_t newmode, std::string* err) {
  abandon();
  err_ = 0;
  buf_.clear();
  buf_.reserve(kBufferSize);
  target_ = path;
  // Links are followed first because rename would otherwise replace the link and not the file it
  // points to.
  if (int e = 0; !resolvelinks(target_, e)) return fail(e, err);

  struct stat old;
  bool exists = ::stat(target_.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return fail(errno, err);
  // Renaming over a device or a FIFO would put a plain file in its place. temp_ stays empty here,
  // which is how commit() knows the write was in place.
  if (exists && !S_ISREG(old.st_mode)) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    return fd_ >= 0 || fail(errno, err);
  }

  // The temporary file shares the target's directory because rename cannot cross file systems.
  // O_EXCL refuses a name already taken, and the next number is tried, up to 100 names: all.txt in
  // process 812 starts with .all.txt.812.0.tmp.
  std::string prefix = dirof(target_) + "/." + baseof(target_) + "." + std::to_string(::getpid());
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temp_ = prefix + "." + std::to_string(attempt) + ".tmp";
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, newmode);
    if (fd_ < 0) {
      int e = errno;
      // Nothing was created under this name, so abandon() must not unlink it.
      temp_.clear();
      if (e != EEXIST || attempt == 99) return fail(e, err);
    }
  }
  // newmode, cut by the umask, serves only new files; an existing file's mode is carried over by
  // fchmod, which ignores the umask. The owner is carried over only for root.
  if (exists) {
    if (::fchmod(fd_, old.st_mode & 07777) != 0) return fail(errno, err);
    if (::geteuid() == 0 && ::fchown(fd_, old.st_uid, old.st_gid) != 0) return fail(errno, err);
  }
  return true;
}

bool ReplaceFile::flush(std::string* err) {
  std::size_t done = 0;
  while (done < buf_.size()) {
    ssize_t n = checkedwrite(fd_, buf_.data() + done, buf_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno, err);
    // A write of no bytes is taken as a full disk; retrying it could loop without end.
    if (n == 0) return fail(ENOSPC, err);
    done += static_cast<std::size_t>(n);
  }
  buf_.clear();
  return true;
}

bool ReplaceFile::write(const void* data, std::size_t len, std::string* err) {
  if (fd_ < 0) return fail(err_ ? err_ : EBADF, err);
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    // A full buffer is flushed at once, so there is room at each turn and the loop advances.
    std::size_t room = kBufferSize - buf_.size();
    std::size_t take = len < room ? len : room;
    buf_.append(p, take);
    p += take;
    len -= take;
    if (buf_.size() == kBufferSize && !flush(err)) return false;
  }
  return true;
}

bool ReplaceFile::commit(std::string* err) {
  if (fd_ < 0) return fail(err_ ? err_ : EBADF, err);
  if (!flush(err)) return false;
  bool inplace = temp_.empty();
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (!inplace && checkedfsync(fd_) != 0) return fail(errno, err);
  int fd = fd_;
  // Cleared before the close, so that fail() does not close the same number twice.
  fd_ = -1;
  if (::close(fd) != 0) return fail(errno, err);
  if (inplace) return true;
  if (checkedrename(temp_.c_str(), target_.c_str()) != 0) return fail(errno, err);
  // The temporary name is gone after the rename, so no later abandon() should unlink it.
  temp_.clear();
  // Makes the rename itself durable; the new file is in place whatever this
  // says, so a file system that cannot sync a directory is no failure.
  int dirfd = ::open(dirof(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    (void)::fsync(dirfd);
    (void)::close(dirfd);
  }
  return true;
}

}  // namespace clanrank
