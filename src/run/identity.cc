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
  if (dir.st_uid == 0) return true;
  const Owner owner = lookup(dir.st_uid, dir.st_gid);
  if (int e = become(owner); e != 0) {
    *err = syserror("Can't become " + describe(owner) + ", the owner of " + datadir, e);
    return false;
  }
  ownerenvironment(owner);
  return true;
}

std::string describeuser(uid_t uid) {
  return describe(lookup(uid, 0));
}

}  // namespace clanrank
