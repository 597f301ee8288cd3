#include "run/changers.h"

#include <sys/stat.h>

#include <cstdlib>

namespace clanrank {

namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

std::string parentof(const std::string& dir) {
  std::size_t slash = dir.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

std::string resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string text = real;
  std::free(real);
  return text;
}

void note(const struct stat& st, const std::string& where, bool place, Changers* found) {
  if (st.st_uid != 0) {
    found->accounts.try_emplace(st.st_uid, Changers::Account{st.st_gid, where});
  } else if ((st.st_mode & kOthersWrite) && (place || !(st.st_mode & S_ISVTX))) {
    if (found->open.empty()) found->open = where;
  }
}

// The directory `real` (resolved) and every directory above it.
void noteupwards(const std::string& real, bool place, Changers* found) {
  for (std::string dir = real;; dir = parentof(dir)) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) note(st, dir, place, found);
    place = false;  // the ones above are on the way
    if (dir == "/") break;
  }
}

}  // namespace

void findchangers(const std::string& path, Changers* found) {
  std::size_t end = path.find('/', 1);
  for (;; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    const bool last = end == std::string::npos;
    struct stat link;
    if (::lstat(prefix.c_str(), &link) != 0) return;  // the rest does not exist
    if (S_ISLNK(link.st_mode) && link.st_uid != 0)
      found->accounts.try_emplace(link.st_uid, Changers::Account{link.st_gid, prefix});
    if (const std::string real = resolved(prefix); !real.empty()) noteupwards(real, last, found);
    if (last) return;
  }
}

}  // namespace clanrank
