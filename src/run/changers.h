// Who, besides root, can change what a path names or what it holds.
//
// The path is walked as the kernel resolves it, one name at a time,
// following symbolic links where they are met (also inside the targets of
// links) and taking ".." from the real directory. Every directory searched
// on the way counts: its owner can change what the next name is, and so can
// anyone its mode lets write it (in a sticky directory others may remove
// only their own entries, so there the owners of the entries count
// instead). A name that does not exist yet can be made by anyone who may
// write the directory it would be in, sticky or not. At the end, what the
// path names counts as the kind of place it is:
//   - a directory the run makes files in: its owner and whoever may write it;
//   - a file whose content steers the run (the configuration): the same;
//   - a file the run replaces: the directory it is in, as a place;
//   - a file the run only reads: nothing more than the way.
// A directory of root's (or a group's) that others may write is noted
// apart: any number of accounts may change it.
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
  std::string open;                   // a place that others than its owner may write, or empty

  bool rootonly() const { return accounts.empty() && open.empty(); }
};

enum class Place { directory, content, written, read };

// Adds those who can change `path` (as the kind of place it is) to *found.
void findchangers(const std::string& path, Place kind, Changers* found);

}  // namespace clanrank
