// Who, besides root, can change what a path names or what it holds: the
// owners of the directories met while resolving it (through any symbolic
// links) and of the place itself, and the owners of symbolic links on the
// way. A directory of root's that others may write is noted apart: any
// number of accounts may change it. Inside a sticky directory others may
// remove only their own entries, so on the way such a directory of root's
// counts as root's alone; as the place itself it does not.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace clanrank {

struct Changers {
  struct Account {
    gid_t gid = 0;      // the group of what it owns, for an account the system does not know
    std::string where;  // what it owns
  };
  std::map<uid_t, Account> accounts;  // never root
  std::string open;                   // a place of root's that others may write, or empty

  bool rootonly() const { return accounts.empty() && open.empty(); }
};

// Adds those who can change `path` (and the way to it) to *found. A path
// that does not exist is judged by the part of it that does.
void findchangers(const std::string& path, Changers* found);

}  // namespace clanrank
