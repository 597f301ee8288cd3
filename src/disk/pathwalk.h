// Following a path as the kernel resolves it, one name at a time: symbolic
// links are followed where they are met (inside the targets of links too)
// and ".." is taken from the real directory reached so far. The write rule
// (which file a path names) and the root rule (who could change where a
// path leads) both walk paths with this one function, so they can never
// disagree about where a path goes.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "disk/sys.h"

namespace clanrank {

// What a walk meets, for a caller that weighs it; each call returns false
// to stop the walk there.
class PathWatcher {
 public:
  virtual ~PathWatcher() = default;
  // A directory searched on the way, and the entry the walk takes from it
  // (null when there is none of that name).
  virtual bool searched(const std::string& dir, const struct stat& st, const std::string& entry,
                        const struct stat* entryst) = 0;
  // A symbolic link met and followed.
  virtual bool linked(const std::string& path, const struct stat& st) = 0;
};

inline constexpr int kMaxLinks = 40;  // as the kernel allows

struct Resolved {
  // 0; ENOENT when a directory on the way does not exist; or why the path
  // cannot be followed: a name that cannot be looked up (EACCES,
  // ENAMETOOLONG, ENOTDIR), a link that cannot be read, more than
  // kMaxLinks links (ELOOP).
  int err = 0;
  std::string failedat;  // the path at which err arose
  // With ENOENT: the names still to be walked after failedat, which a
  // caller that makes the missing directories can follow on its own.
  std::vector<std::string> rest;
  bool stopped = false;  // the watcher stopped the walk
  // With err 0: the path with every link followed and no "." or ".." left,
  // whether it names something, and what (its lstat, never a link's).
  std::string path;
  bool exists = false;
  struct stat st = {};
};

// `path` relative is taken from the working directory.
Resolved resolvepath(Sys& sys, const std::string& path, PathWatcher* watcher = nullptr);

}  // namespace clanrank
