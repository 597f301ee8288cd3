#include "guard/identity.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/account.h"

namespace clanrank {

namespace {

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

// A run that is no longer root holds no terminal of the root shell it was
// started from: nothing it opens as that account can then be the terminal
// root types into. Its output still goes where it went.
void releaseterminal() {
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty < 0) return;  // none to let go of
  // A session leader's letting go hangs up its foreground group: not us.
  struct sigaction ignore {
  }, saved;
  ignore.sa_handler = SIG_IGN;
  (void)::sigaction(SIGHUP, &ignore, &saved);
  (void)::ioctl(tty, TIOCNOTTY);
  (void)::sigaction(SIGHUP, &saved, nullptr);
  (void)::close(tty);
}

// What of the starting environment the owner's command keeps: where the
// installation is, where programs are found (the plan looked them up by
// it), and the time zone and language. Nothing else of root's (a secret it
// exported, its preloads) reaches the owner's code.
bool keptforowner(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  for (std::string_view kept : {"BRINDLEX", "PATH", "TZ", "LANG", "LANGUAGE"})
    if (name == kept) return true;
  return name.rfind("LC_", 0) == 0;
}

// The command of the week's end runs with the owner's environment, as a
// cron job of the owner's would: the kept variables, and the owner's HOME,
// USER, LOGNAME and SHELL.
void ownerenvironment(const Account& account) {
  std::vector<std::string> kept;
  for (char** e = environ; e && *e; ++e)
    if (keptforowner(*e)) kept.emplace_back(*e);
  (void)::clearenv();
  for (const std::string& entry : kept) {
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos)
      (void)::setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
  }
  if (!account.name.empty()) {
    (void)::setenv("HOME", account.home.c_str(), 1);
    (void)::setenv("USER", account.name.c_str(), 1);
    (void)::setenv("LOGNAME", account.name.c_str(), 1);
  }
  (void)::setenv("SHELL", "/bin/sh", 1);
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

bool actasowner(Sys& sys, const std::string& datadir, RunIdentity* who, Refusal* why) {
  if (who->kind != RunIdentity::root) return true;
  struct stat dir;
  // Without its owner there is nobody to act as.
  if (::stat(datadir.c_str(), &dir) != 0) return refuse(why, Refusal::nodata, errno);
  Breach breach;
  if (!soundpath(sys, datadir, Use::way, dir.st_uid, &breach))
    return refuse(why, Refusal::unsound, EPERM, breach, dir.st_uid);
  if (dir.st_uid == 0) return true;
  const Account account = lookupaccount(dir.st_uid, dir.st_gid);
  if (int e = become(account); e != 0)
    return refuse(why, Refusal::cannotbecome, e, {}, account.uid);
  releaseterminal();
  ownerenvironment(account);
  *who = RunIdentity{RunIdentity::owner, account.uid, account.gid};
  return true;
}

bool confirmidentity(Sys& sys, const RunIdentity& who, int lockfd, const std::string& datadir,
                     Refusal* why) {
  if (who.kind == RunIdentity::unprivileged) return true;
  struct stat dir;
  if (lockfd >= 0 && ::fstat(lockfd, &dir) == 0 && dir.st_uid != who.uid)
    return refuse(why, Refusal::changedowner, EPERM);
  if (who.kind != RunIdentity::root) return true;
  Breach breach;
  if (!soundpath(sys, datadir, Use::directory, 0, &breach))
    return refuse(why, Refusal::unsound, EPERM, breach);
  return true;
}

Writer runwriter(const RunIdentity& who) {
  return Writer{who.uid, who.gid, who.kind == RunIdentity::root};
}

}  // namespace clanrank
