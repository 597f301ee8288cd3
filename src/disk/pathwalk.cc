/*
 * Walks a path from "/" or the working directory with three pieces of state: a queue of names
 * still to take, the link-free path reached so far, and that path's lstat. Each name is looked up
 * and either steps the path forward, ends the walk, or, for a symbolic link, puts the names of its
 * target at the front of the queue. The path and its lstat must change together, since the watcher
 * and the final result are given both.
 */
#include "disk/pathwalk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>

#include "disk/fileio.h"

namespace clanrank {

namespace {

std::string joinpath(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Puts the names in front of those still waiting, in their own order, and drops empty ones: with
// "c" waiting, "a//b" leaves a, b, c.
void pushnames(std::deque<std::string>* names, const std::string& path) {
  std::deque<std::string> more;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) more.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  names->insert(names->begin(), more.begin(), more.end());
}

Resolved failed(Resolved r, int err, const std::string& at) {
  r.err = err;
  r.failedat = at;
  return r;
}

// Returns an empty string when getcwd fails, with errno still telling why.
std::string startingdir(const std::string& path) {
  if (!path.empty() && path[0] == '/') return "/";
  std::string cwd(PATH_MAX, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return "";
  cwd.resize(std::char_traits<char>::length(cwd.c_str()));
  return cwd;
}

}  // namespace

Resolved resolvepath(Sys& sys, const std::string& path, PathWatcher* watcher) {
  Resolved r;
  std::string here = startingdir(path);
  if (here.empty()) return failed(std::move(r), errno, ".");
  struct stat dir;
  if (sys.fstatat(AT_FDCWD, here.c_str(), &dir, AT_SYMLINK_NOFOLLOW) != 0)
    return failed(std::move(r), errno, here);
  std::deque<std::string> names;
  pushnames(&names, path);
  int links = 0;
  while (!names.empty()) {
    const std::string name = names.front();
    names.pop_front();
    if (name == ".") continue;
    // No link is left in the path reached, so its textual parent is the real one.
    if (name == "..") {
      here = dirof(here);
      if (sys.fstatat(AT_FDCWD, here.c_str(), &dir, AT_SYMLINK_NOFOLLOW) != 0)
        return failed(std::move(r), errno, here);
      continue;
    }
    const std::string next = joinpath(here, name);
    struct stat st;
    const bool exists = sys.fstatat(AT_FDCWD, next.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // Saved at once, as the watcher's own calls may change errno.
    const int lookup = exists ? 0 : errno;
    if (watcher && !watcher->searched(here, dir, next, exists ? &st : nullptr)) {
      r.stopped = true;
      return r;
    }
    if (!exists && lookup != ENOENT) return failed(std::move(r), lookup, next);
    // For /a/b/c/d with b missing, failedat is /a/b and rest holds c and d.
    if (!exists && !names.empty()) {
      r.rest.assign(names.begin(), names.end());
      return failed(std::move(r), ENOENT, next);
    }
    if (!exists) {  // the last name, to be made in a directory that is there
      r.path = next;
      return r;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (!names.empty() && !S_ISDIR(st.st_mode)) return failed(std::move(r), ENOTDIR, next);
      here = next;
      dir = st;
      continue;
    }
    if (watcher && !watcher->linked(next, st)) {
      r.stopped = true;
      return r;
    }
    // Counted over the whole walk, so a loop of links ends at the 41st.
    if (++links > kMaxLinks) return failed(std::move(r), ELOOP, next);
    std::string target(PATH_MAX, '\0');
    ssize_t n = sys.readlink(next.c_str(), target.data(), target.size());
    if (n < 0) return failed(std::move(r), errno, next);
    // A full buffer may hold a cut target, so it is refused rather than followed.
    if (n == 0 || static_cast<std::size_t>(n) == target.size())
      return failed(std::move(r), n == 0 ? ENOENT : ENAMETOOLONG, next);
    target.resize(static_cast<std::size_t>(n));
    pushnames(&names, target);
    // A relative target goes on from the link's own directory, which is still the path reached.
    if (target[0] == '/') {
      here = "/";
      if (sys.fstatat(AT_FDCWD, here.c_str(), &dir, AT_SYMLINK_NOFOLLOW) != 0)
        return failed(std::move(r), errno, here);
    }
  }
  r.path = here;
  r.exists = true;
  r.st = dir;
  return r;
}

}  // namespace clanrank
