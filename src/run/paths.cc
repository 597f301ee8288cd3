#include "run/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/escape.h"
#include "disk/fileio.h"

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

bool runpaths(std::string_view root, const Options& options, Paths* paths, std::string* err) {
  auto relative = [](const std::optional<std::string>& p) {
    return p && (p->empty() || (*p)[0] != '/');
  };
  int e = 0;
  std::string cwd;
  if (root.empty() || root[0] != '/' || relative(options.output) || relative(options.weekrep) ||
      relative(options.json))
    cwd = workingdir(&e);
  std::string r;
  auto resolve = [&](const std::optional<std::string>& given, std::optional<std::string>* out) {
    return !given || absolute(*given, cwd, &out->emplace());
  };
  if (!absolute(std::string(root), cwd, &r) || !resolve(options.output, &paths->output) ||
      !resolve(options.weekrep, &paths->weekrep) || !resolve(options.json, &paths->json)) {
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
  used.push_back({p.weeksdir, Use::directory});
  if (p.json) {
    used.push_back({dirof(*p.json), Use::directory});
    used.push_back({*p.json, Use::file});
  }
  return used;
}

}  // namespace clanrank
