// The one rule that decides how a file other programs read gets its new
// content. The facts are gathered by reading only, so the run and its
// probe (--check) take the same decision from the same facts:
//
//   - REPLACED (or CREATED, when nothing is there yet) when the new file is
//     indistinguishable from the old but for its content: the target is a
//     regular file with one link and no access list, and a file with its
//     owner, group and mode can be made in its directory. The new version
//     is written under a temporary name beside it, synced and renamed over
//     it: readers see the old file or the new one, never a mix.
//   - Otherwise WRITTEN IN PLACE: a file with several links (each name shows
//     the new text), one with an access list, one whose owner or group the
//     run cannot give a new file, one in a directory the run may not write,
//     or a device. A regular file is written in place behind a journal
//     (journal.h), so a kill never leaves it torn.
//   - Never written: a directory (EISDIR), a FIFO or a socket (ENXIO), an
//     immutable or append-only file (EPERM), a target the run can neither
//     replace nor open for writing.
// A symbolic link has the file it points to updated.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace clanrank {

enum class Method { create, replace, inplace };

// "created", "replaced", "written in place".
const char* methodname(Method method);

// Who writes (guard/identity.h tells): a process that is root may give a
// new file any owner.
struct Writer {
  uid_t uid = 0;
  gid_t gid = 0;
  bool root = false;
};

struct WriteFacts {
  int resolveerr = 0;  // following the target's links failed
  std::string target;  // the file the path names once its links are followed
  bool exists = false;
  struct stat st = {};   // the target's, when it exists
  bool acl = false;      // it has an access list
  bool frozen = false;   // immutable or append-only
  int direrr = 0;        // 0 when a file can be made in its directory, else why not
  bool canmatch = true;  // a new file there can be given the target's owner, group and mode
  int openerr = 0;       // 0 when the target can be opened for writing, else why not
};

// Reads what the rule needs about `path`; writes nothing.
WriteFacts inspectwrite(const std::string& path, const Writer& writer);

struct WriteDecision {
  int err = 0;  // 0, or why the file cannot be written
  Method method = Method::create;
};

WriteDecision decidewrite(const WriteFacts& facts);

}  // namespace clanrank
