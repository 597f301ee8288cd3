// Accounts as the user database knows them: the one lookup of a uid, for
// whom a root run becomes and for the names the run's messages show.
#pragma once

#include <sys/types.h>

#include <string>

namespace clanrank {

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;     // the database's primary group; the caller's when unknown
  std::string name;  // empty: the user database has no entry
  std::string home;
};

// The account of `uid`; `gid` stands when the database has no entry.
Account lookupaccount(uid_t uid, gid_t gid = 0);

}  // namespace clanrank
