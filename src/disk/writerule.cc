/*
 * Splits a write into gathering and judging: inspectwrite resolves the path and fills a WriteFacts
 * through read-only calls, and decidewrite turns those facts into an error or a method without
 * touching the disk. The facts are gathered in stages, and a stage that ends early leaves the
 * later fields at their defaults, so decidewrite must test them in the same order.
 */
#include "disk/writerule.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "disk/acl.h"
#include "disk/fileio.h"
#include "disk/pathwalk.h"

namespace clanrank {

namespace {

// Immutable or append-only: no rename replaces it, no write rewrites it.
bool frozen(Sys& sys, const std::string& path) {
  int fd = sys.openat(AT_FDCWD, path.c_str(),
                      O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
  // What cannot be opened for reading counts as not frozen, as does a file system that keeps no
  // such flags.
  if (fd < 0) return false;
  int flags = 0;
  bool result = sys.getflags(fd, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL));
  (void)sys.close(fd);
  return result;
}

// Looks at the supplementary groups only; the first call asks how many there are, the second
// fetches them.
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
  // A set-group-ID directory passes its own group on to new files.
  bool inherited = (dir.st_mode & S_ISGID) && dir.st_gid == old.st_gid;
  return old.st_gid == w.gid || inherited || ingroup(old.st_gid);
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

// Follows links and fills st before the permission checks, so st may be set even when an error is
// returned. An append-only directory would accept a new name but no rename over an old one, hence
// the last check.
int direrror(Sys& sys, const std::string& dir, struct stat* st) {
  if (sys.fstatat(AT_FDCWD, dir.c_str(), st, 0) != 0) return errno;
  if (sys.faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  if (frozen(sys, dir)) return EPERM;
  return 0;
}

WriteFacts inspectwrite(Sys& sys, const std::string& path, const Writer& writer,
                        const std::string& datadir) {
  WriteFacts f;
  const Resolved where = resolvepath(sys, path);
  f.resolveerr = where.err;
  f.target = where.err == 0 ? where.path : path;
  if (f.resolveerr != 0) return f;
  f.direrr = direrror(sys, dirof(f.target), &f.dir);
  // For a new file only the directory matters.
  if (!where.exists) return f;
  f.exists = true;
  f.st = where.st;
  f.acl = hasextendedacl(sys, f.target, AclKind::access);
  f.frozen = S_ISREG(f.st.st_mode) && frozen(sys, f.target);
  f.canmatch = f.direrr == 0 && canmatch(f.st, f.dir, writer);
  if (sys.faccessat(AT_FDCWD, f.target.c_str(), W_OK, AT_EACCESS) != 0) f.openerr = errno;
  // Permission bits do not stop root, but a mode that lets nobody write is
  // the owner's word that the file stays as it is, and root keeps to it.
  else if (writer.root && (f.st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    f.openerr = EACCES;
  // Block devices are written without a journal, so journalerr stays 0 for them.
  if (S_ISREG(f.st.st_mode)) {
    struct stat data;
    f.journalerr = direrror(sys, datadir, &data);
  }
  return f;
}

WriteDecision decidewrite(const WriteFacts& f) {
  if (f.resolveerr != 0) return {f.resolveerr, Method::create};
  if (!f.exists) return {f.direrr, Method::create};
  // The kind is judged before permissions, so a directory gives EISDIR even when it is not
  // writable either.
  if (int e = refusedkind(f.st.st_mode, Devices::refused); e != 0) return {e, Method::inplace};
  if (f.frozen) return {EPERM, Method::inplace};
  if (f.openerr != 0) return {f.openerr, Method::inplace};
  // A rename would split a file from its other links, lose its access list or put a plain file
  // where a device was. With two links and no other obstacle, the answer is in place, with
  // journalerr as its error.
  const bool keepsitself = !S_ISREG(f.st.st_mode) || f.st.st_nlink != 1 || f.acl;
  if (!keepsitself && f.direrr == 0 && f.canmatch) return {0, Method::replace};
  if (S_ISREG(f.st.st_mode)) return {f.journalerr, Method::inplace};
  return {0, Method::inplace};
}

// An existing directory gives no error and nothing to make.
DirDecision decidemakedir(Sys& sys, const std::string& path) {
  struct stat st;
  if (sys.fstatat(AT_FDCWD, path.c_str(), &st, 0) == 0)
    return {S_ISDIR(st.st_mode) ? 0 : ENOTDIR, false};
  if (errno != ENOENT) return {errno, false};
  // A link to nothing: mkdir would not make its target.
  if (sys.fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return {ENOENT, false};
  struct stat parent;
  if (int e = direrror(sys, dirof(path), &parent); e != 0) return {e, false};
  return {0, true};
}

}  // namespace clanrank
