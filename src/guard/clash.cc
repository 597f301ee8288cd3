#include "guard/clash.h"

#include <sys/stat.h>

#include <map>
#include <string>

#include "disk/pathwalk.h"

namespace clanrank {

namespace {

// The file a path names, once its links are followed: its device and inode
// when it exists, else where it would be made.
std::string fileof(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0)
    return "inode:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  Sys kernel;
  const Resolved r = resolvepath(kernel, path);
  if (r.err != 0) return "path:" + path;
  if (!r.exists) return "path:" + r.path;
  return "inode:" + std::to_string(r.st.st_dev) + ":" + std::to_string(r.st.st_ino);
}

bool counts(const Effect& e) {
  if (e.role == Role::weeksdir || e.role == Role::usersdir) return false;
  const auto* r = std::get_if<Read>(&e.what);
  return std::holds_alternative<Write>(e.what) || (r && r->use == Use::file);
}

}  // namespace

bool effectsapart(std::span<const Effect> effects, Clash* clash) {
  std::map<std::string, std::size_t> seen;  // file -> first effect on it
  for (std::size_t i = 0; i < effects.size(); ++i) {
    const Effect& e = effects[i];
    if (!counts(e)) continue;
    const auto [at, fresh] = seen.emplace(fileof(effectpath(e)), i);
    if (fresh) continue;
    const Effect& first = effects[at->second];
    const bool same = first.role == e.role && effectpath(first) == effectpath(e);
    if (same || !std::holds_alternative<Write>(e.what)) continue;
    *clash = Clash{at->second, i};
    return false;
  }
  return true;
}

}  // namespace clanrank
