#include "run/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/escape.h"
#include "common/fileio.h"

namespace clanrank {

namespace {

// `path` made absolute against `cwd` (empty: not known).
bool absolute(const std::string& path, const std::string& cwd, std::string* out) {
  if (!path.empty() && path[0] == '/') {
    *out = path;
    return true;
  }
  if (cwd.empty()) return false;
  *out = path.empty() ? cwd + "/" : (cwd == "/" ? "/" : cwd + "/") + path;
  return true;
}

std::string workingdir(int* errnum) {
  std::string buf(PATH_MAX, '\0');
  if (::getcwd(buf.data(), buf.size()) == nullptr) {
    *errnum = errno == ERANGE ? ENAMETOOLONG : errno;  // deeper than any path may be
    return "";
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

}  // namespace

bool findroot(const char* root, std::string* err) {
  struct stat st;
  if (root != nullptr && *root != '\0' && ::stat(root, &st) == 0 && S_ISDIR(st.st_mode))
    return true;
  int e = ENOENT;
  if (root != nullptr && *root != '\0')
    e = ::stat((std::string(root) + "/configs/bx-clanrank.cfg").c_str(), &st) != 0 ? errno
                                                                                   : ENOTDIR;
  *err = syserror("Couldn't find configfile!", e) + "\nclanrank: ";
  if (root == nullptr)
    *err += "BRINDLEX is not set";
  else if (*root == '\0')
    *err += "BRINDLEX is empty";
  else
    *err += "BRINDLEX=" + shown(root) + " is not a directory";
  return false;
}

bool runpaths(std::string_view root, const std::optional<std::string>& output,
              const std::optional<std::string>& weekrep, Paths* paths, std::string* err) {
  int e = 0;
  std::string cwd;
  const bool relative = root.empty() || root[0] != '/' || (output && (*output)[0] != '/') ||
                        (weekrep && (weekrep->empty() || (*weekrep)[0] != '/')) ||
                        (output && output->empty());
  if (relative) cwd = workingdir(&e);
  std::string r;
  if (!absolute(std::string(root), cwd, &r) ||
      (output && !absolute(*output, cwd, &paths->output.emplace())) ||
      (weekrep && !absolute(*weekrep, cwd, &paths->weekrep.emplace()))) {
    *err = syserror("clanrank: Can't tell the working directory, which a relative path needs", e);
    return false;
  }
  paths->root = r;
  paths->config = r + "/configs/bx-clanrank.cfg";
  paths->datadir = r + "/data";
  paths->userbase = r + "/data/userbase.dat";
  paths->weekbase = r + "/data/clanrank.week";
  paths->grouptable = r + "/data/clanrank.dat";
  paths->usersdir = r + "/users";
  paths->weeksdir = r + "/data/weeks";
  return true;
}

std::vector<UsedPath> usedpaths(const Paths& p) {
  std::vector<UsedPath> used = {
      {p.config, Use::file},   {p.usersdir, Use::directory}, {p.userbase, Use::file},
      {p.weekbase, Use::file}, {p.grouptable, Use::file},
  };
  for (const auto& base : {p.output, p.weekrep}) {
    if (!base) continue;
    used.push_back({dirof(*base), Use::directory});
    for (const char* ending : {".gfx", ".txt"}) used.push_back({*base + ending, Use::file});
  }
  return used;
}

}  // namespace clanrank
