#include "run/paths.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/fileio.h"

namespace clanrank {

Paths installationpaths(std::string_view root) {
  std::string r(root);
  return Paths{
      .root = r,
      .config = r + "/configs/bx-clanrank.cfg",
      .datadir = r + "/data",
      .userbase = r + "/data/userbase.dat",
      .weekbase = r + "/data/clanrank.week",
      .grouptable = r + "/data/clanrank.dat",
      .usersdir = r + "/users",
  };
}

bool findroot(const char* root, std::string* err) {
  struct stat st;
  if (root != nullptr && *root != '\0' && ::stat(root, &st) == 0 && S_ISDIR(st.st_mode))
    return true;
  int e = ENOENT;
  if (root != nullptr && *root != '\0')
    e = ::stat(installationpaths(root).config.c_str(), &st) != 0 ? errno : ENOTDIR;
  *err = syserror("Couldn't find configfile!", e) + "\nclanrank: ";
  if (root == nullptr)
    *err += "BRINDLEX is not set";
  else if (*root == '\0')
    *err += "BRINDLEX is empty";
  else
    *err += "BRINDLEX=" + std::string(root) + " is not a directory";
  return false;
}

}  // namespace clanrank
