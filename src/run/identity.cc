#include "run/identity.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/fileio.h"

namespace clanrank {

namespace {

struct Owner {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;  // empty: the user database has no entry
  std::string home;
};

std::string describe(const Owner& owner) {
  std::string uid = "uid " + std::to_string(owner.uid);
  return owner.name.empty() ? uid : owner.name + " (" + uid + ")";
}

Owner lookup(uid_t uid, gid_t gid) {
  Owner owner{uid, gid, {}, {}};
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(uid, &entry, buf.data(), buf.size(), &found) == 0 && found) {
    owner.gid = found->pw_gid;
    owner.name = found->pw_name;
    owner.home = found->pw_dir;
  }
  return owner;
}

// Groups first, while still root; then the user ids, real, effective and
// saved alike. Returns 0 or errno.
int become(const Owner& owner) {
  int r =
      owner.name.empty() ? ::setgroups(1, &owner.gid) : ::initgroups(owner.name.c_str(), owner.gid);
  if (r != 0 || ::setresgid(owner.gid, owner.gid, owner.gid) != 0 ||
      ::setresuid(owner.uid, owner.uid, owner.uid) != 0)
    return errno;
  if (::setuid(0) == 0 || ::geteuid() != owner.uid) return EPERM;  // root must be gone for good
  return 0;
}

// The command of the week's end runs with the owner's environment, as a
// cron job of the owner's would.
void ownerenvironment(const Owner& owner) {
  if (owner.name.empty()) return;
  (void)::setenv("HOME", owner.home.c_str(), 1);
  (void)::setenv("USER", owner.name.c_str(), 1);
  (void)::setenv("LOGNAME", owner.name.c_str(), 1);
}

// Whether only root can change the entries of a directory: root owns it and
// nobody else may write it (in a sticky one others may remove only their own
// entries).
bool rootonly(const struct stat& dir) {
  return dir.st_uid == 0 && (!(dir.st_mode & (S_IWGRP | S_IWOTH)) || (dir.st_mode & S_ISVTX));
}

std::string parentof(const std::string& dir) {
  std::size_t slash = dir.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

// The first place on the way to `path` that an account other than root could
// change, and so make `path` name another directory: a directory met while
// resolving it (the last one included), or a symbolic link of another
// account's on the way. Empty when there is none.
std::string weakpoint(const std::string& path, struct stat* found) {
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    if (::lstat(prefix.c_str(), found) == 0 && S_ISLNK(found->st_mode) && found->st_uid != 0)
      return prefix;
    if (char* real = ::realpath(prefix.c_str(), nullptr)) {
      const std::string resolved = real;
      std::free(real);
      for (std::string dir = resolved;; dir = parentof(dir)) {
        if (::stat(dir.c_str(), found) == 0 && !rootonly(*found)) return dir;
        if (dir == "/") break;
      }
    }
    if (end == std::string::npos) return "";
  }
}

bool becomeowner(const Owner& owner, const std::string& why, std::string* err) {
  if (int e = become(owner); e != 0) {
    *err = syserror("Can't become " + describe(owner) + ", " + why, e);
    return false;
  }
  ownerenvironment(owner);
  return true;
}

}  // namespace

bool actasowner(const std::string& datadir, std::string* err) {
  if (::geteuid() != 0) return true;
  struct stat dir;
  if (::stat(datadir.c_str(), &dir) != 0) {
    // Without its owner there is nobody to act as; the user base below it
    // could not be opened either, so this is the message the run gives.
    *err = syserror("Can't open userbase!", errno);
    return false;
  }
  if (dir.st_uid != 0)
    return becomeowner(lookup(dir.st_uid, dir.st_gid), "the owner of " + datadir, err);
  // Root's data directory, but can someone else put another in its place?
  struct stat weak;
  const std::string where = weakpoint(datadir, &weak);
  if (where.empty()) return true;
  if (weak.st_uid != 0)
    return becomeowner(lookup(weak.st_uid, weak.st_gid), "who can change " + where, err);
  *err = syserror("Can't run as root: others than root can write " + where, EPERM);
  return false;
}

std::string describeuser(uid_t uid) {
  return describe(lookup(uid, 0));
}

}  // namespace clanrank
