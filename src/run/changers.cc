#include "run/changers.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <set>
#include <utility>
#include <vector>

#include "common/fileio.h"

namespace clanrank {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows

std::string joinpath(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::deque<std::string> namesof(const std::string& path) {
  std::deque<std::string> names;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) names.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return names;
}

std::string currentdir() {
  char* here = ::realpath(".", nullptr);
  std::string dir = here ? here : ".";
  std::free(here);
  return dir;
}

// Whether accounts other than `owner` may be in the group: one that is not
// the owner's own, or whose member list names someone else.
bool sharedgroup(gid_t gid, uid_t owner) {
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* user = nullptr;
  if (::getpwuid_r(owner, &pw, buf.data(), buf.size(), &user) != 0 || !user) return true;
  if (user->pw_gid != gid) return true;
  const std::string name = user->pw_name;
  std::vector<char> gbuf(65536);
  struct group gr;
  struct group* found = nullptr;
  if (::getgrgid_r(gid, &gr, gbuf.data(), gbuf.size(), &found) != 0 || !found) return false;
  for (char** member = found->gr_mem; *member; ++member)
    if (name != *member) return true;
  return false;
}

class Walker {
 public:
  explicit Walker(Changers* found) : found_(found) {}
  void walk(const std::string& path, Place kind);

 private:
  void owner(const struct stat& st, const std::string& where) {
    if (st.st_uid != 0)
      found_->accounts.try_emplace(st.st_uid, Changers::Account{st.st_gid, where});
  }
  // Who besides its owner may write it: in a sticky directory searched on
  // the way they may remove only their own entries, which count instead.
  void writers(const struct stat& st, const std::string& where, bool place) {
    if (!place && (st.st_mode & S_ISVTX)) return;
    bool others =
        (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && sharedgroup(st.st_gid, st.st_uid));
    if (others && found_->open.empty()) found_->open = where;
  }
  // Notes a directory searched on the way (or written in, as a place);
  // true when it is sticky.
  bool directory(const std::string& dir, bool place) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return false;
    if (seen_.insert({dir, place}).second) {
      owner(st, dir);
      writers(st, dir, place);
    }
    return st.st_mode & S_ISVTX;
  }

  Changers* found_;
  std::set<std::pair<std::string, bool>> seen_;
};

void Walker::walk(const std::string& path, Place kind) {
  std::deque<std::string> names = namesof(path);
  std::string here = !path.empty() && path[0] == '/' ? "/" : currentdir();
  int links = 0;
  while (!names.empty()) {
    const std::string name = names.front();
    names.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      here = dirof(here);
      continue;
    }
    const bool sticky = directory(here, false);
    const std::string next = joinpath(here, name);
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno == ENOENT) directory(here, true);  // a name anyone who may write here can make
      return;
    }
    if (sticky) owner(st, next);  // the owner of an entry may replace it there
    if (!S_ISLNK(st.st_mode)) {
      here = next;
      continue;
    }
    std::string target(4096, '\0');
    ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
    if (n <= 0 || ++links > kMaxLinks) return;  // the run cannot resolve it either
    target.resize(static_cast<std::size_t>(n));
    std::deque<std::string> more = namesof(target);
    names.insert(names.begin(), more.begin(), more.end());
    if (target[0] == '/') here = "/";
  }
  if (kind == Place::read) return;
  if (kind == Place::written) {
    directory(dirof(here), true);  // where its replacement is made
    return;
  }
  struct stat st;
  if (::stat(here.c_str(), &st) != 0) return;
  owner(st, here);
  writers(st, here, true);
}

}  // namespace

void findchangers(const std::string& path, Place kind, Changers* found) {
  Walker(found).walk(path, kind);
}

}  // namespace clanrank
