#include "disk/writerule.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "disk/fileio.h"

namespace clanrank {

namespace {

// Follows symbolic links until `path` names a file that is not one, or
// nothing at all (a new file goes where a dangling link points).
int resolvelinks(std::string* path) {
  std::string link(4096, '\0');
  for (int hops = 0; hops < 40; ++hops) {
    ssize_t n = ::readlink(path->c_str(), link.data(), link.size());
    if (n < 0) return errno == EINVAL || errno == ENOENT ? 0 : errno;
    if (static_cast<std::size_t>(n) == link.size()) return ENAMETOOLONG;
    std::string next(link.data(), static_cast<std::size_t>(n));
    *path = next.front() == '/' ? next : dirof(*path) + "/" + next;
  }
  return ELOOP;
}

bool hasacl(const std::string& path) {
  return ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

// Immutable or append-only: no rename replaces it, no write rewrites it.
bool frozen(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool result =
      ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL));
  (void)::close(fd);
  return result;
}

bool ingroup(gid_t gid) {
  int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  n = ::getgroups(n, groups.data());
  return n > 0 && std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

// Whether a new file in `dir` can be given the owner and group of `old`.
bool canmatch(const struct stat& old, const struct stat& dir, const Writer& w) {
  if (w.root) return true;
  if (old.st_uid != w.uid) return false;
  bool inherited = (dir.st_mode & S_ISGID) && dir.st_gid == old.st_gid;
  return old.st_gid == w.gid || inherited || ingroup(old.st_gid);
}

int direrror(const std::string& dir, struct stat* st) {
  if (::stat(dir.c_str(), st) != 0) return errno;
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  if (frozen(dir)) return EPERM;
  return 0;
}

}  // namespace

const char* methodname(Method method) {
  switch (method) {
    case Method::create:
      return "created";
    case Method::replace:
      return "replaced";
    case Method::inplace:
      break;
  }
  return "written in place";
}

WriteFacts inspectwrite(const std::string& path, const Writer& writer) {
  WriteFacts f;
  f.target = path;
  if ((f.resolveerr = resolvelinks(&f.target)) != 0) return f;
  struct stat dir;
  f.direrr = direrror(dirof(f.target), &dir);
  if (::lstat(f.target.c_str(), &f.st) != 0) {
    if (errno != ENOENT) f.resolveerr = errno;
    return f;
  }
  f.exists = true;
  f.acl = hasacl(f.target);
  f.frozen = S_ISREG(f.st.st_mode) && frozen(f.target);
  f.canmatch = f.direrr == 0 && canmatch(f.st, dir, writer);
  if (::faccessat(AT_FDCWD, f.target.c_str(), W_OK, AT_EACCESS) != 0) f.openerr = errno;
  return f;
}

WriteDecision decidewrite(const WriteFacts& f) {
  if (f.resolveerr != 0) return {f.resolveerr, Method::create};
  if (!f.exists) return {f.direrr, Method::create};
  const mode_t type = f.st.st_mode & S_IFMT;
  if (type == S_IFDIR) return {EISDIR, Method::inplace};
  if (type == S_IFIFO || type == S_IFSOCK) return {ENXIO, Method::inplace};
  if (f.frozen) return {EPERM, Method::inplace};
  const bool keepsitself = type != S_IFREG || f.st.st_nlink != 1 || f.acl;
  if (!keepsitself && f.direrr == 0 && f.canmatch) return {0, Method::replace};
  return {f.openerr, Method::inplace};
}

}  // namespace clanrank
