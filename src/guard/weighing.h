// Whether a path can be changed by anyone but the accounts a run trusts.
//
// A path is walked as the kernel resolves it (disk/pathwalk.h), one name at
// a time, following symbolic links where they are met (also inside the
// targets of links) and taking ".." from the real directory. It is sound
// when everything met is safe from everyone else:
//   - every directory searched on the way belongs to a trusted account and
//     no one else may write it: no group or other write bit and no access
//     list (ACL) entry beyond the three base ones. A sticky directory that
//     others may write counts only when the entry the walk takes from it is
//     a trusted account's (there nobody else may remove or rename it);
//   - every link met belongs to a trusted account;
//   - what the path names, as the kind of place it is: a directory the run
//     makes files in, or a file it reads, writes or executes, belongs to a
//     trusted account and no one else may write it, sticky or not (a
//     directory's default ACL counts too, as new files would inherit it). A
//     name that does not exist yet is sound when the directory it would be
//     made in is;
//   - the walk can be followed to its end: a name that cannot be looked up
//     for another reason than not being there, a link that cannot be read,
//     more than 40 links, are breaches too (what the walk cannot see, it
//     cannot vouch for).
// Accounts are never enumerated: a group write bit is enough, so group
// members, primary groups and ACL masks cannot be missed.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>

#include "common/effects.h"
#include "disk/sys.h"

namespace clanrank {

// The first thing on the way that breaks the rule; the messages
// (run/messages.h) say why and what to change.
struct Breach {
  enum Kind {
    owner,         // belongs to `uid`, who is not trusted
    otherwrite,    // writable by others
    groupwrite,    // writable by its group
    acl,           // an access list beyond its mode bits
    sharedentry,   // to be made in a directory others may write
    unfollowable,  // the walk cannot go on there (`err`)
    unresolved,    // a command word whose program cannot be told (`why`)
  };
  Kind kind = owner;
  std::string path;
  uid_t uid = 0;      // owner: who owns it
  uid_t trusted = 0;  // the account trusted besides root (0: root alone)
  int err = 0;
  std::string why;
  // A directory whose every entry the run reads (data/weeks): the fix is
  // for it and everything in it, or each run would find the next entry.
  std::string within;
};

// Directories already found private (by device and inode), so that a plan
// of many paths in one directory weighs its ancestors once.
using PrivateDirs = std::set<std::pair<dev_t, ino_t>>;

// True when `path` is sound for a run that trusts root and `owner` (0: root
// alone); otherwise false with the first breach in *breach. `path` must be
// absolute.
bool soundpath(Sys& sys, const std::string& path, Use use, uid_t owner, Breach* breach,
               PrivateDirs* known = nullptr);

}  // namespace clanrank
