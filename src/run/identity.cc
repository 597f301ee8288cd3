#include "run/identity.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "common/fileio.h"
#include "run/changers.h"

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

// No one account to act as: a place of root's that others may write, or
// places that two accounts can change.
bool refuse(const Changers& changers, std::string* err) {
  std::string why;
  if (!changers.open.empty()) {
    why = "others than root can write " + changers.open;
  } else {
    auto first = changers.accounts.begin(), second = std::next(first);
    why = describeuser(first->first) + " can change " + first->second.where + " and " +
          describeuser(second->first) + " can change " + second->second.where;
  }
  *err = syserror("Can't run as root: " + why, EPERM);
  return false;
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

bool actasowner(const std::string& datadir, const std::vector<std::string>& places,
                std::string* err) {
  if (::geteuid() != 0) return true;
  struct stat dir;
  if (::stat(datadir.c_str(), &dir) != 0) {
    // Without its owner there is nobody to act as; the user base below it
    // could not be opened either, so this is the message the run gives.
    *err = syserror("Can't open userbase!", errno);
    return false;
  }
  // Whoever can change the way to data/ could make the run look at another
  // directory's owner than the one whose files it then uses.
  Changers changers;
  findchangers(datadir, &changers);
  if (dir.st_uid != 0) {
    changers.accounts.erase(dir.st_uid);
    if (!changers.rootonly()) return refuse(changers, err);
    return becomeowner(lookup(dir.st_uid, dir.st_gid), "the owner of " + datadir, err);
  }
  // Root's data directory: root stays root only if nobody else can change
  // anything the run reads or writes, or the way to it.
  for (const std::string& place : places) findchangers(place, &changers);
  if (changers.rootonly()) return true;
  if (!changers.open.empty() || changers.accounts.size() > 1) return refuse(changers, err);
  const auto& [uid, account] = *changers.accounts.begin();
  return becomeowner(lookup(uid, account.gid), "who can change " + account.where, err);
}

std::string describeuser(uid_t uid) {
  return describe(lookup(uid, 0));
}

}  // namespace clanrank
