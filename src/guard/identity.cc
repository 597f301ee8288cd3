#include "guard/identity.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace clanrank {

namespace {

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;  // empty: the user database has no entry
  std::string home;
};

Account lookup(uid_t uid, gid_t gid) {
  Account account{uid, gid, {}, {}};
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(uid, &entry, buf.data(), buf.size(), &found) == 0 && found) {
    account.gid = found->pw_gid;
    account.name = found->pw_name;
    account.home = found->pw_dir;
  }
  return account;
}

// Groups first, while still root; then the user ids, real, effective and
// saved alike, checked afterwards. Returns 0 or errno.
int become(const Account& account) {
  int r = account.name.empty() ? ::setgroups(1, &account.gid)
                               : ::initgroups(account.name.c_str(), account.gid);
  if (r != 0 || ::setresgid(account.gid, account.gid, account.gid) != 0 ||
      ::setresuid(account.uid, account.uid, account.uid) != 0)
    return errno;
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  if (::getresuid(&ruid, &euid, &suid) != 0 || ::getresgid(&rgid, &egid, &sgid) != 0) return errno;
  if (ruid != account.uid || euid != account.uid || suid != account.uid || rgid != account.gid ||
      egid != account.gid || sgid != account.gid)
    return EPERM;
  if (::setuid(0) == 0) return EPERM;  // root must be gone for good
  return 0;
}

// The command of the week's end runs with the owner's environment, as a
// cron job of the owner's would.
void ownerenvironment(const Account& account) {
  if (account.name.empty()) return;
  (void)::setenv("HOME", account.home.c_str(), 1);
  (void)::setenv("USER", account.name.c_str(), 1);
  (void)::setenv("LOGNAME", account.name.c_str(), 1);
}

bool refuse(Refusal* why, Refusal::Kind kind, int errnum, const Breach& breach = {},
            uid_t account = 0) {
  *why = Refusal{kind, errnum, breach, account};
  return false;
}

}  // namespace

RunIdentity startingidentity() {
  RunIdentity who;
  who.kind = ::geteuid() == 0 ? RunIdentity::root : RunIdentity::unprivileged;
  who.uid = ::geteuid();
  who.gid = ::getegid();
  return who;
}

bool actasowner(const std::string& datadir, RunIdentity* who, Refusal* why) {
  if (who->kind != RunIdentity::root) return true;
  struct stat dir;
  // Without its owner there is nobody to act as.
  if (::stat(datadir.c_str(), &dir) != 0) return refuse(why, Refusal::nodata, errno);
  Breach breach;
  if (!soundpath(datadir, Use::way, dir.st_uid, &breach))
    return refuse(why, Refusal::unsound, EPERM, breach);
  if (dir.st_uid == 0) return true;
  const Account account = lookup(dir.st_uid, dir.st_gid);
  if (int e = become(account); e != 0)
    return refuse(why, Refusal::cannotbecome, e, {}, account.uid);
  ownerenvironment(account);
  *who = RunIdentity{RunIdentity::owner, account.uid, account.gid};
  return true;
}

bool confirmidentity(const RunIdentity& who, int lockfd, const std::string& datadir,
                     const std::vector<UsedPath>& used, Refusal* why) {
  if (who.kind == RunIdentity::unprivileged) return true;
  struct stat dir;
  if (lockfd >= 0 && ::fstat(lockfd, &dir) == 0 && dir.st_uid != who.uid)
    return refuse(why, Refusal::changedowner, EPERM);
  if (who.kind != RunIdentity::root) return true;
  Breach breach;
  if (!soundpath(datadir, Use::directory, 0, &breach))
    return refuse(why, Refusal::unsound, EPERM, breach);
  for (const UsedPath& u : used)
    if (!soundpath(u.path, u.use, 0, &breach)) return refuse(why, Refusal::unsound, EPERM, breach);
  return true;
}

Writer runwriter(const RunIdentity& who) {
  return Writer{who.uid, who.gid, who.kind == RunIdentity::root};
}

std::string describeidentity(const RunIdentity& who) {
  switch (who.kind) {
    case RunIdentity::root:
      return "runs as root: everything it uses is root's alone";
    case RunIdentity::owner:
      return "started as root; acts as " + describeuser(who.uid) + ", the owner of data/";
    case RunIdentity::unprivileged:
      break;
  }
  return "runs as " + describeuser(who.uid);
}

}  // namespace clanrank
