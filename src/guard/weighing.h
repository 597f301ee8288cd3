// Whether a path can be changed by anyone but the accounts a run trusts.
//
// A path is walked as the kernel resolves it, one name at a time, following
// symbolic links where they are met (also inside the targets of links) and
// taking ".." from the real directory. It is sound when everything met is
// safe from everyone else:
//   - every directory searched on the way belongs to a trusted account and
//     no one else may write it: no group or other write bit and no access
//     list (ACL) entry beyond the three base ones. A sticky directory that
//     others may write counts only when the entry the walk takes from it is
//     a trusted account's (there nobody else may remove or rename it);
//   - every link met belongs to a trusted account;
//   - what the path names, as the kind of place it is: a directory the run
//     makes files in, or a file it reads or writes, belongs to a trusted
//     account and no one else may write it, sticky or not (a directory's
//     default ACL counts too, as new files would inherit it). A name that
//     does not exist yet is sound when the directory it would be made in is.
// Accounts are never enumerated: a group write bit is enough, so group
// members, primary groups and ACL masks cannot be missed.
#pragma once

#include <sys/types.h>

#include <string>

namespace clanrank {

enum class Use {
  way,        // only the way to it counts (the data directory, to find its owner)
  directory,  // a directory the run makes files in
  file,       // a file the run reads or writes
};

// The first thing on the way that breaks the rule, and what to change.
struct Breach {
  std::string path;
  std::string why;  // "belongs to bbs (uid 1000)", "is writable by its group", ...
  std::string fix;  // "chown root PATH", "chmod g-w PATH", ...
};

// True when `path` is sound for a run that trusts root and `owner` (0: root
// alone); otherwise false with the first breach in *breach. `path` must be
// absolute.
bool soundpath(const std::string& path, Use use, uid_t owner, Breach* breach);

// "bbs (uid 1000)", or "uid 1000" for a uid the user database does not know.
std::string describeuser(uid_t uid);

}  // namespace clanrank
