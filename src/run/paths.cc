/*
 * Turns the installation root and the report options into absolute paths, with text for the caller
 * to print on failure. findroot() checks that the root is a directory; runpaths() resolves it and
 * the optional output paths, then builds the installation's file names by appending fixed
 * suffixes. The working directory is looked up at most once, and only when a path needs it.
 */
#include "run/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "disk/fileio.h"
#include "run/messages.h"

namespace clanrank {

namespace {

// `path` made absolute against `cwd` (empty: not known).
bool absolute(const std::string& path, const std::string& cwd, std::string* out) {
  if (!path.empty() && path[0] == '/') {
    *out = path;
    return true;
  }
  // Under "/srv", "out/top" becomes "/srv/out/top"; under "/" it becomes "/out/top", with no
  // doubled slash.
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
  // Cut at the terminator getcwd() wrote, or the buffer's remaining zero bytes would end up inside
  // the paths built from it.
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

}  // namespace

bool findroot(const char* root, std::string* err) {
  struct stat st;
  if (root != nullptr && *root != '\0' && ::stat(root, &st) == 0 && S_ISDIR(st.st_mode))
    return true;
  int e = ENOENT;
  // This stat() is made for its errno; an unset or empty root keeps ENOENT.
  if (root != nullptr && *root != '\0')
    e = ::stat((std::string(root) + "/configs/bx-clanrank.cfg").c_str(), &st) != 0 ? errno
                                                                                   : ENOTDIR;
  *err = msg::noroot(root, e);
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
    // An option not given counts as resolved and leaves *out untouched.
    return !given || absolute(*given, cwd, &out->emplace());
  };
  // A failure part way can leave some of *paths already set.
  if (!absolute(std::string(root), cwd, &r) || !resolve(options.output, &paths->output) ||
      !resolve(options.weekrep, &paths->weekrep) || !resolve(options.json, &paths->json)) {
    *err = msg::nocwd(e);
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

}  // namespace clanrank
