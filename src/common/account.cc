/*
 * Asks the reentrant getpwuid_r for a uid and copies the strings out while the buffer they point
 * into still exists; a failed lookup counts as no entry.
 */
#include "common/account.h"

#include <pwd.h>

#include <vector>

namespace clanrank {

Account lookupaccount(uid_t uid, gid_t gid) {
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

}  // namespace clanrank
