// The one rule that decides how a file other programs read gets its new
// content, and whether a directory can be made. The facts are gathered by
// reading only, so the run and its probe (--check) take the same decision
// from the same facts:
//
//   - Never written: a target the run's account may not write (its mode,
//     for that account: the mode is its owner's word, so a 0444 file is
//     not replaced behind it either), a directory (EISDIR), a FIFO, a
//     socket or a character device such as a terminal (ENXIO), an
//     immutable or append-only file (EPERM).
//   - REPLACED (or CREATED, when nothing is there yet) when the new file is
//     indistinguishable from the old but for its content: the target is a
//     regular file with one link and no access list beyond its mode bits,
//     and a file with its owner, group and mode can be made in its
//     directory. The new version is written under a temporary name beside
//     it, synced and renamed over it: readers see the old file or the new
//     one, never a mix.
//   - Otherwise WRITTEN IN PLACE: a file with several links (each name shows
//     the new text), one with an access list, one whose owner or group the
//     run cannot give a new file, one in a directory the run may not write,
//     or a block device. A regular file is written in place behind a
//     journal in the data directory (journal.h), so a kill never leaves it
//     torn for longer than until the next run; where no journal can be made
//     it is not written.
// A symbolic link has the file it points to updated (disk/pathwalk.h).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "disk/sys.h"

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
  bool acl = false;      // it has an access list beyond its mode bits
  bool frozen = false;   // immutable or append-only
  int direrr = 0;        // 0 when a file can be made in its directory, else why not
  struct stat dir = {};  // that directory's, when direrr is 0
  bool canmatch = true;  // a new file there can be given the target's owner, group and mode
  int openerr = 0;       // 0 when the run's account may open the target for writing
  int journalerr = 0;    // 0 when a journal can be made in the data directory
};

// Reads what the rule needs about `path`, whose in-place write would be
// journaled in `datadir`; writes nothing.
WriteFacts inspectwrite(Sys& sys, const std::string& path, const Writer& writer,
                        const std::string& datadir);

struct WriteDecision {
  int err = 0;  // 0, or why the file cannot be written
  Method method = Method::create;
};

WriteDecision decidewrite(const WriteFacts& facts);

// Making a directory (data/weeks): there already, to be made in a parent
// that can be written, or refused (ENOTDIR for a file or a link to one in
// its place, ENOENT for a link to nothing, which mkdir cannot follow).
struct DirDecision {
  int err = 0;
  bool make = false;  // it is not there yet
};
DirDecision decidemakedir(Sys& sys, const std::string& path);

// 0 when files can be made in `dir`, or why not: it cannot be looked at or
// written by the run's account, or it is immutable or append-only.
int direrror(Sys& sys, const std::string& dir, struct stat* st);

}  // namespace clanrank
