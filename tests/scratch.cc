#include "scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

namespace testutil {

namespace {

constexpr const char* kPrefix = "clanrank-test-";
constexpr unsigned kFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;

// A directory by its path and identity, so that one swapped in under the
// same name is told apart.
struct Anchor {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
};

struct State {
  Anchor root;
  std::optional<std::string> tmpdir;  // TMPDIR as the suite was started with it
  bool tmpdirtaken = false;
  std::mutex frozenlock;
  std::vector<std::string> frozen;
};

State& state() {
  static State s;
  return s;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) (void)::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The components of an absolute path; nullopt for a relative path or one
// with "." or "..".
std::optional<std::vector<std::string>> components(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    if (part == "." || part == "..") return std::nullopt;
    if (!part.empty()) parts.push_back(part);
    at = end + 1;
  }
  return parts;
}

int clearflags(int dirfd, const std::string& name, bool isdir) {
  Fd fd(::openat(dirfd, name.c_str(),
                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (isdir ? O_DIRECTORY : 0)));
  if (fd.get() < 0) return errno;
  int flags = 0;
  if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return errno;
  if ((flags & kFlags) == 0) return 0;
  flags &= ~static_cast<int>(kFlags);
  return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0 ? 0 : errno;
}

void keepfirst(Removal& into, const Removal& r) {
  if (into.ok() && !r.ok()) into = r;
}

Removal removeentry(int dirfd, const std::string& name, const std::string& path, dev_t dev);

Removal removebelow(int dirfd, const std::string& path, dev_t dev) {
  Removal result;
  std::vector<std::string> names;
  if (DIR* d = ::fdopendir(::dup(dirfd))) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  } else {
    return {errno, path};
  }
  for (const std::string& n : names) keepfirst(result, removeentry(dirfd, n, path + "/" + n, dev));
  return result;
}

// Removes one entry of `dirfd`, depth first, on the device `dev` only.
Removal removeentry(int dirfd, const std::string& name, const std::string& path, dev_t dev) {
  struct statx sx {};
  if (::statx(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &sx) != 0)
    return errno == ENOENT ? Removal{} : Removal{errno, path};
  if (::makedev(sx.stx_dev_major, sx.stx_dev_minor) != dev ||
      (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
    return {EXDEV, path};  // another file system, or a mount of this one: not ours
  const bool isdir = S_ISDIR(sx.stx_mode);
  if ((isdir || S_ISREG(sx.stx_mode)) &&
      (sx.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0) {
    if (int e = clearflags(dirfd, name, isdir)) return {e, path};
  }
  Removal result;
  if (isdir) {
    const int how = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int opened = ::openat(dirfd, name.c_str(), how);
    if (opened < 0 && errno == EACCES && ::fchmodat(dirfd, name.c_str(), 0700, 0) == 0)
      opened = ::openat(dirfd, name.c_str(), how);
    Fd sub(opened);
    struct stat st;
    if (sub.get() < 0 || ::fstat(sub.get(), &st) != 0) return {errno, path};
    if (st.st_dev != dev || st.st_ino != sx.stx_ino) return {EXDEV, path};  // swapped meanwhile
    result = removebelow(sub.get(), path, dev);
  }
  if (::unlinkat(dirfd, name.c_str(), isdir ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
    keepfirst(result, {errno, path});
  return result;
}

// Opens the directory that holds `path` below `root`, one component at a
// time, through no link and on the root's own device; the last component
// is left in *name. Returns -1 with *err set when refused.
int openparent(const Anchor& root, const std::string& path, std::string* name, int* err) {
  const auto rootparts = components(root.path);
  const auto parts = components(path);
  if (root.path.empty() || !rootparts || !parts || parts->size() <= rootparts->size() ||
      !std::equal(rootparts->begin(), rootparts->end(), parts->begin())) {
    *err = EPERM;
    return -1;
  }
  int fd = ::open(root.path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != root.dev || st.st_ino != root.ino) {
    *err = fd < 0 ? errno : EPERM;
    if (fd >= 0) (void)::close(fd);
    return -1;
  }
  for (std::size_t i = rootparts->size(); i + 1 < parts->size(); ++i) {
    int next = ::openat(fd, (*parts)[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    (void)::close(fd);
    if (next < 0 || ::fstat(next, &st) != 0 || st.st_dev != root.dev || !S_ISDIR(st.st_mode)) {
      *err = next < 0 ? (errno == ENOTDIR ? EPERM : errno) : S_ISDIR(st.st_mode) ? EXDEV : EPERM;
      if (next >= 0) (void)::close(next);
      return -1;
    }
    fd = next;
  }
  *name = parts->back();
  return fd;
}

// Removes the directory `anchor` itself, the way removetree removes what
// lies below it.
Removal removeanchor(const Anchor& anchor) {
  const std::size_t slash = anchor.path.rfind('/');
  if (anchor.path.empty() || slash == std::string::npos || slash + 1 == anchor.path.size())
    return {EPERM, anchor.path};
  const std::string parent = slash == 0 ? "/" : anchor.path.substr(0, slash);
  Fd dir(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (dir.get() < 0) return {errno, parent};
  const std::string name = anchor.path.substr(slash + 1);
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Removal{} : Removal{errno, anchor.path};
  if (!S_ISDIR(st.st_mode) || st.st_dev != anchor.dev || st.st_ino != anchor.ino)
    return {EPERM, anchor.path};
  return removeentry(dir.get(), name, anchor.path, anchor.dev);
}

// Clears both flags of a regular file or directory, which the test's
// own paths name; anything else has no flags to clear.
int clearpath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return EINVAL;
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  Fd dir(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const std::string name = path.substr(slash + 1);
  struct stat st;
  if (dir.get() < 0 || ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return 0;
  return clearflags(dir.get(), name, S_ISDIR(st.st_mode));
}

bool processgone(const std::string& pid) {
  struct stat st;
  return ::stat(("/proc/" + pid).c_str(), &st) != 0 && errno == ENOENT;
}

// Roots of earlier runs below `base` whose process is gone: a test killed
// before it could clean up (by a timeout, say) leaves its root, frozen
// files and all.
void removestaleroots(const std::string& base) {
  std::vector<std::string> stale;
  if (DIR* d = ::opendir(base.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.rfind(kPrefix, 0) != 0) continue;
      const std::string rest = n.substr(std::string(kPrefix).size());
      const std::size_t dash = rest.find('-');
      if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash)
        continue;  // not one of ours: an older name, or another program's
      if (processgone(rest.substr(0, dash))) stale.push_back(n);
    }
    ::closedir(d);
  }
  for (const std::string& n : stale) {
    struct stat st;
    const std::string path = base + "/" + n;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
      (void)removeanchor({path, st.st_dev, st.st_ino});
  }
}

}  // namespace

const std::string& testroot() {
  return state().root.path;
}

int begintestroot() {
  State& s = state();
  if (!s.tmpdirtaken) {
    if (const char* t = std::getenv("TMPDIR")) s.tmpdir = t;
    s.tmpdirtaken = true;
  }
  std::string base = s.tmpdir && !s.tmpdir->empty() ? *s.tmpdir : "/tmp";
  if (char* real = ::realpath(base.c_str(), nullptr)) {
    base = real;
    std::free(real);
  }
  removestaleroots(base);
  std::string templ = base + "/" + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
  struct stat st;
  // 0755: nobody, whom tests run as, must reach the installations below.
  if (::mkdtemp(templ.data()) == nullptr || ::chmod(templ.c_str(), 0755) != 0 ||
      ::lstat(templ.c_str(), &st) != 0)
    return errno;
  s.root = {templ, st.st_dev, st.st_ino};
  return ::setenv("TMPDIR", templ.c_str(), 1) == 0 ? 0 : errno;
}

Removal endtestroot() {
  State& s = state();
  {
    std::lock_guard<std::mutex> hold(s.frozenlock);
    for (const std::string& path : s.frozen) (void)clearpath(path);
    s.frozen.clear();
  }
  Removal r = s.root.path.empty() ? Removal{} : removeanchor(s.root);
  s.root = {};
  if (s.tmpdir)
    (void)::setenv("TMPDIR", s.tmpdir->c_str(), 1);
  else
    (void)::unsetenv("TMPDIR");
  return r;
}

Removal removetree(const std::string& path) {
  const Anchor& root = state().root;
  std::string name;
  int err = 0;
  Fd dir(openparent(root, path, &name, &err));
  if (dir.get() < 0) return err == ENOENT ? Removal{} : Removal{err, path};
  return removeentry(dir.get(), name, path, root.dev);
}

int freeze(const std::string& path, Frozen how) {
  std::string name;
  int err = 0;
  Fd dir(openparent(state().root, path, &name, &err));
  if (dir.get() < 0) return err;
  Fd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return EINVAL;
  int flags = 0;
  if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return errno;
  flags |= static_cast<int>(how == Frozen::kImmutable ? FS_IMMUTABLE_FL : FS_APPEND_FL);
  {
    // Recorded first: a test killed right after the ioctl still has it
    // thawed by the remover, and one that ends has it thawed here.
    std::lock_guard<std::mutex> hold(state().frozenlock);
    state().frozen.push_back(path);
  }
  return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0 ? 0 : errno;
}

int thaw(const std::string& path) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.frozenlock);
  std::vector<std::string> kept;
  for (const std::string& f : s.frozen) {
    if (f == path || f.rfind(path + "/", 0) == 0)
      (void)clearpath(f);
    else
      kept.push_back(f);
  }
  s.frozen.swap(kept);
  return clearpath(path);
}

}  // namespace testutil
