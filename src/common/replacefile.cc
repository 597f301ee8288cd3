#include "common/replacefile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "common/fileio.h"

namespace clanrank {

// ---- fault seam ------------------------------------------------------------
// The only process-wide state of the program, and production never sets it.

namespace faults {
namespace {
Plan plan;
Counts seen;
bool armed = false;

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

// ---- paths -----------------------------------------------------------------

std::string baseof(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links until `path` names a file that is not one, or
// nothing at all (a new file goes where a dangling link points).
bool resolvelinks(std::string* path, int* errnum) {
  std::string link(4096, '\0');
  for (int hops = 0; hops < 40; ++hops) {
    ssize_t n = ::readlink(path->c_str(), link.data(), link.size());
    if (n < 0) {
      if (errno == EINVAL || errno == ENOENT) return true;
      *errnum = errno;
      return false;
    }
    if (static_cast<std::size_t>(n) == link.size()) {
      *errnum = ENAMETOOLONG;
      return false;
    }
    std::string next(link.data(), static_cast<std::size_t>(n));
    *path = next.front() == '/' ? next : dirof(*path) + "/" + next;
  }
  *errnum = ELOOP;
  return false;
}

// ".clanrank-<hash of the target's name>.tmp" beside the target.
std::string tempname(const std::string& target) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : baseof(target)) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hex[17];
  for (int i = 15; i >= 0; --i, h >>= 4) hex[i] = "0123456789abcdef"[h & 15];
  hex[16] = '\0';
  return dirof(target) + "/.clanrank-" + hex + ".tmp";
}

// Failures that mean "not here, not as this user": the file is then written
// in place. Anything else (a full disk, an I/O error) fails the update.
bool deniedhere(int errnum) {
  return errnum == EACCES || errnum == EPERM || errnum == EROFS;
}

bool sameowner(const struct stat& a, const struct stat& b) {
  return a.st_uid == b.st_uid && a.st_gid == b.st_gid && (a.st_mode & 07777) == (b.st_mode & 07777);
}

// A file whose replacement would not be indistinguishable from it in any
// case: several links, or an access list that a new file would not carry.
bool keepsitself(const std::string& path, const struct stat& st) {
  return !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
         ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

// A file the system keeps as it is (immutable) or lets grow only (append
// only): no rename replaces it, no write rewrites it.
bool frozen(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool result =
      ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL));
  (void)::close(fd);
  return result;
}

// A temporary file already at `temp`: left by a killed run, unless another
// run holds its lock while writing it. Removes a leftover; returns 0, EBUSY
// for one in use, or errno.
int clearleftover(const std::string& temp) {
  int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return 0;
  // One this run cannot even look at is not its own to remove.
  if (fd < 0) return EBUSY;
  bool inuse = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  (void)::close(fd);
  if (inuse) return EBUSY;
  return ::unlink(temp.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

// Writes all of `bytes`, retrying short and interrupted writes. Returns 0 or
// errno.
int writeall(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = checkedwrite(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

bool ingroup(gid_t gid) {
  int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  n = ::getgroups(n, groups.data());
  return n > 0 && std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

// Whether a new file in `dir` can be given the owner and group of `old`.
bool canmatch(const struct stat& old, const struct stat& dir) {
  if (::geteuid() == 0) return true;
  if (old.st_uid != ::geteuid()) return false;
  bool inherited = (dir.st_mode & S_ISGID) && dir.st_gid == old.st_gid;
  return old.st_gid == ::getegid() || inherited || ingroup(old.st_gid);
}

constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

ReplaceFile::~ReplaceFile() {
  abandon();
}

bool ReplaceFile::fail(int errnum, std::string* err) {
  if (err_ == 0) err_ = errnum;
  abandon();
  return failwith(err, err_);
}

void ReplaceFile::abandon() {
  if (fd_ >= 0) (void)::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) (void)::unlink(temp_.c_str());
  temp_.clear();
  if (lockfd_ >= 0) (void)::close(lockfd_);
  lockfd_ = -1;
}

bool ReplaceFile::probe(const std::string& path, Method* method, std::string* err) {
  std::string target = path;
  int e = 0;
  if (!resolvelinks(&target, &e)) return failwith(err, e);
  const std::string dir = dirof(target);
  struct stat dirst;
  if (::stat(dir.c_str(), &dirst) != 0) return failwith(err, errno);
  const int direrr = ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
  struct stat old;
  if (::lstat(target.c_str(), &old) != 0) {
    if (errno != ENOENT) return failwith(err, errno);
    if (direrr != 0) return failwith(err, direrr);
    *method = Method::replace;
    return true;
  }
  if (S_ISDIR(old.st_mode)) return failwith(err, EISDIR);
  if (S_ISFIFO(old.st_mode) || S_ISSOCK(old.st_mode)) return failwith(err, ENXIO);
  if (S_ISREG(old.st_mode) && frozen(target)) return failwith(err, EPERM);
  if (!keepsitself(target, old) && direrr == 0 && canmatch(old, dirst)) {
    *method = Method::replace;
    return true;
  }
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return failwith(err, errno);
  *method = Method::inplace;
  return true;
}

bool ReplaceFile::open(const std::string& path, mode_t newmode, std::string* err) {
  abandon();
  err_ = 0;
  buf_.clear();
  method_ = Method::replace;
  regular_ = true;
  prepared_ = false;
  target_ = path;
  int e = 0;
  if (!resolvelinks(&target_, &e)) return fail(e, err);

  struct stat old;
  if (::lstat(target_.c_str(), &old) != 0) {
    if (errno != ENOENT) return fail(errno, err);
    return openreplacement(nullptr, newmode, &e) || fail(e, err);
  }
  if (S_ISDIR(old.st_mode)) return fail(EISDIR, err);
  if (S_ISFIFO(old.st_mode) || S_ISSOCK(old.st_mode)) return fail(ENXIO, err);
  // Found now, before anything is prepared: no rename will replace it later.
  if (S_ISREG(old.st_mode) && frozen(target_)) return fail(EPERM, err);
  if (!keepsitself(target_, old)) {
    if (openreplacement(&old, newmode, &e)) return true;
    if (e != 0 && !deniedhere(e)) return fail(e, err);
  }
  return openinplace(err);
}

// Creates the temporary file. With `old` set, gives it the old file's owner,
// group and mode; false with *errnum 0 when that cannot be done.
bool ReplaceFile::openreplacement(const struct stat* old, mode_t newmode, int* errnum) {
  const std::string temp = tempname(target_);
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  fd_ = ::open(temp.c_str(), flags, old ? 0600 : newmode);
  if (fd_ < 0 && errno == EEXIST) {
    if (int e = clearleftover(temp); e != 0) {
      *errnum = e;
      return false;
    }
    fd_ = ::open(temp.c_str(), flags, old ? 0600 : newmode);
  }
  if (fd_ < 0) {
    *errnum = errno;
    return false;
  }
  temp_ = temp;
  // Held until the rename, so that another run writing the same target
  // (from another installation: runs of one take turns) can tell it is
  // alive; kept on a second descriptor, which outlives the checked close.
  (void)::flock(fd_, LOCK_EX | LOCK_NB);
  lockfd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (old == nullptr) return true;
  struct stat made;
  if (::fstat(fd_, &made) == 0 && (made.st_uid != old->st_uid || made.st_gid != old->st_gid))
    (void)::fchown(fd_, old->st_uid, old->st_gid);  // checked below, with the mode
  if (::fchmod(fd_, old->st_mode & 07777) != 0 || ::fstat(fd_, &made) != 0 ||
      !sameowner(made, *old)) {
    abandon();
    *errnum = 0;
    return false;
  }
  return true;
}

bool ReplaceFile::openinplace(std::string* err) {
  method_ = Method::inplace;
  fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return fail(errno, err);
  struct stat st;
  if (::fstat(fd_, &st) != 0) return fail(errno, err);
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return fail(ENXIO, err);
  regular_ = S_ISREG(st.st_mode);
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno, err);
  return true;
}

void ReplaceFile::sizehint(std::size_t bytes) {
  if (method_ == Method::inplace) buf_.reserve(bytes);
}

bool ReplaceFile::write(const void* data, std::size_t len, std::string* err) {
  if (fd_ < 0 || prepared_) return fail(err_ ? err_ : EBADF, err);
  const char* p = static_cast<const char*>(data);
  if (method_ == Method::inplace) {
    buf_.append(p, len);
    return true;
  }
  while (len > 0) {
    std::size_t room = kBufferSize - buf_.size();
    std::size_t take = len < room ? len : room;
    buf_.append(p, take);
    p += take;
    len -= take;
    if (buf_.size() == kBufferSize && !flush(err)) return false;
  }
  return true;
}

bool ReplaceFile::flush(std::string* err) {
  if (int e = writeall(fd_, buf_); e != 0) return fail(e, err);
  buf_.clear();
  return true;
}

bool ReplaceFile::prepare(std::string* err) {
  if (prepared_) return true;
  if (fd_ < 0) return fail(err_ ? err_ : EBADF, err);
  if (method_ == Method::replace) {
    if (!flush(err)) return false;
    if (checkedfsync(fd_) != 0) return fail(errno, err);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno, err);
  } else if (regular_ && !buf_.empty()) {
    auto len = static_cast<off_t>(buf_.size());
    int r;
    while ((r = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, len)) != 0 && errno == EINTR) {
    }
    if (r != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return fail(errno, err);
  }
  prepared_ = true;
  return true;
}

bool ReplaceFile::writeinplace(std::string* err) {
  if (int e = writeall(fd_, buf_); e != 0) return fail(e, err);
  if (regular_) {
    if (::ftruncate(fd_, static_cast<off_t>(buf_.size())) != 0) return fail(errno, err);
    if (checkedfsync(fd_) != 0) return fail(errno, err);
  }
  int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0 || fail(errno, err);
}

bool ReplaceFile::commit(std::string* err) {
  if (!prepare(err)) return false;
  if (method_ == Method::inplace) return writeinplace(err);
  if (checkedrename(temp_.c_str(), target_.c_str()) != 0) return fail(errno, err);
  temp_.clear();
  (void)::close(lockfd_);
  lockfd_ = -1;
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
