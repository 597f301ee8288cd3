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

// No one account to act as: a place others than its owner may write, or
// two accounts that can change what the run reads or writes (the owner of
// data/, `owner`, being one of them when it is not root).
bool refuse(const Changers& changers, std::string* err, uid_t owner = 0,
            const std::string& owned = "") {
  std::string why;
  if (!changers.open.empty()) {
    why = "others than its owner can write " + changers.open;
  } else {
    auto first = changers.accounts.begin();
    auto second = owner != 0 ? first : std::next(first);
    std::string a = owner != 0 ? describeuser(owner) + " owns " + owned
                               : describeuser(first->first) + " can change " + first->second.where;
    why = a + " and " + describeuser(second->first) + " can change " + second->second.where;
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

bool actasowner(const std::string& datadir, const std::vector<WeighedPlace>& places,
                std::string* err) {
  if (::geteuid() != 0) return true;
  struct stat dir;
  if (::stat(datadir.c_str(), &dir) != 0) {
    // Without its owner there is nobody to act as; the user base below it
    // could not be opened either, so this is the message the run gives.
    *err = syserror("Can't open userbase!", errno);
    return false;
  }
  // Everyone who can change anything the run reads or writes, or the way to
  // it, besides the owner of data/: with one account the run may act as,
  // another could hand it one owner and then that owner's files swapped for
  // its own, or plant what the run then does as that owner.
  Changers changers;
  findchangers(datadir, Place::directory, &changers);
  for (const auto& [path, kind] : places) findchangers(path, kind, &changers);
  changers.accounts.erase(dir.st_uid);
  if (!changers.open.empty()) return refuse(changers, err);
  if (dir.st_uid != 0) {
    if (!changers.accounts.empty()) return refuse(changers, err, dir.st_uid, datadir);
    return becomeowner(lookup(dir.st_uid, dir.st_gid), "the owner of " + datadir, err);
  }
  if (changers.accounts.empty()) return true;  // root's installation, root's alone
  if (changers.accounts.size() > 1) return refuse(changers, err);
  const auto& [uid, account] = *changers.accounts.begin();
  return becomeowner(lookup(uid, account.gid), "who can change " + account.where, err);
}

std::string describeuser(uid_t uid) {
  return describe(lookup(uid, 0));
}

}  // namespace clanrank
