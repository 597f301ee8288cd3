#include "guard/weighing.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "disk/fileio.h"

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

// An access list stored beside the mode holds more than the three base
// entries (owner, group, other) that the mode bits show: 4 bytes of header,
// 8 per entry.
bool extendedacl(const std::string& path, const char* name) {
  ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
  return size > static_cast<ssize_t>(4 + 3 * 8);
}

class Walk {
 public:
  Walk(uid_t owner, Breach* breach) : owner_(owner), breach_(breach) {}

  bool trusted(uid_t uid) const { return uid == 0 || uid == owner_; }

  bool breach(const std::string& path, std::string why, std::string fix) {
    *breach_ = Breach{path, std::move(why), std::move(fix)};
    return false;
  }

  bool owned(const std::string& path, const struct stat& st) {
    if (trusted(st.st_uid)) return true;
    return breach(
        path, "belongs to " + describeuser(st.st_uid),
        "chown " + (owner_ == 0 ? std::string("root") : std::to_string(owner_)) + " " + path);
  }

  // Nobody but its owner may write it, sticky or not.
  bool private_(const std::string& path, const struct stat& st) {
    if (!owned(path, st)) return false;
    if (S_ISLNK(st.st_mode)) return true;
    if (st.st_mode & S_IWOTH) return breach(path, "is writable by others", "chmod o-w " + path);
    if (st.st_mode & S_IWGRP) return breach(path, "is writable by its group", "chmod g-w " + path);
    if (extendedacl(path, "system.posix_acl_access") ||
        (S_ISDIR(st.st_mode) && extendedacl(path, "system.posix_acl_default")))
      return breach(path, "has an access list (ACL) beyond its mode bits", "setfacl -b -k " + path);
    return true;
  }

  // A directory searched on the way, and the entry `next` the walk takes
  // from it: in a sticky directory others may write, only the entry's owner
  // (or the directory's) may remove or rename it.
  bool searched(const std::string& dir, const struct stat& st, const std::string& next,
                const struct stat* entry) {
    const bool shared = (st.st_mode & S_ISVTX) && (st.st_mode & (S_IWOTH | S_IWGRP));
    if (!shared) return private_(dir, st);
    if (!owned(dir, st)) return false;
    return entry == nullptr ? breach(next, "would be made in a directory others may write",
                                     "make it beforehand, or use a directory only root may write")
                            : owned(next, *entry);
  }

  bool walk(const std::string& path, Use use);

 private:
  uid_t owner_;
  Breach* breach_;
};

bool Walk::walk(const std::string& path, Use use) {
  std::deque<std::string> names = namesof(path);
  std::string here = "/";
  int links = 0;
  while (!names.empty()) {
    const std::string name = names.front();
    names.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      here = dirof(here);
      continue;
    }
    struct stat dir;
    if (::stat(here.c_str(), &dir) != 0) return true;  // the run fails there by itself
    const std::string next = joinpath(here, name);
    struct stat st;
    const bool exists = ::lstat(next.c_str(), &st) == 0;
    if (!searched(here, dir, next, exists ? &st : nullptr)) return false;
    if (!exists) return true;  // a name to be made, in a directory found sound
    if (!S_ISLNK(st.st_mode)) {
      here = next;
      continue;
    }
    if (!owned(next, st)) return false;
    std::string target(4096, '\0');
    ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
    if (n <= 0 || ++links > kMaxLinks) return true;  // the run cannot resolve it either
    target.resize(static_cast<std::size_t>(n));
    std::deque<std::string> more = namesof(target);
    names.insert(names.begin(), more.begin(), more.end());
    if (target[0] == '/') here = "/";
  }
  if (use == Use::way) return true;
  struct stat st;
  if (::stat(here.c_str(), &st) != 0) return true;
  return private_(here, st);
}

}  // namespace

bool soundpath(const std::string& path, Use use, uid_t owner, Breach* breach) {
  return Walk(owner, breach).walk(path, use);
}

std::string describeuser(uid_t uid) {
  std::string text = "uid " + std::to_string(uid);
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(uid, &entry, buf.data(), buf.size(), &found) == 0 && found)
    return std::string(found->pw_name) + " (" + text + ")";
  return text;
}

}  // namespace clanrank
