#include "guard/clash.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "disk/pathwalk.h"
#include "stats/weekhistory.h"

namespace clanrank {

namespace {

// Where a path below a missing directory leads once that directory is made
// (the week's end makes data/weeks/): the names after it taken as they
// stand, as nothing on that part of the way can be a link yet.
std::string below(std::string dir, const std::vector<std::string>& rest) {
  for (const std::string& name : rest) {
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      dir.resize(std::max<std::size_t>(dir.rfind('/'), 1));
      continue;
    }
    dir += (dir == "/" ? "" : "/") + name;
  }
  return dir;
}

// The file a path names, once its links are followed: its device and inode
// when it exists, else where it would be made.
std::string fileof(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0)
    return "inode:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  Sys kernel;
  const Resolved r = resolvepath(kernel, path);
  if (r.err == ENOENT && !r.failedat.empty()) return "path:" + below(r.failedat, r.rest);
  if (r.err != 0) return "path:" + path;
  if (!r.exists) return "path:" + r.path;
  return "inode:" + std::to_string(r.st.st_dev) + ":" + std::to_string(r.st.st_ino);
}

// A file an effect is about, and by which path.
struct Touch {
  std::size_t effect;
  std::string path;
};

// The files a read of `e` is about: the file itself, or the kept weeks
// among a directory's entries.
template <class Each>
void readfiles(const Effect& e, const Read& r, Each&& each) {
  if (r.entries.empty()) {
    if (r.use == Use::file) each(r.path);
    return;
  }
  std::int32_t monday = 0;
  for (const std::string& name : r.entries)
    if (e.role == Role::keptweek && parsekeptweekname(name, &monday)) each(r.path + "/" + name);
}

bool counts(const Effect& e) {
  return e.role != Role::weeksdir && e.role != Role::usersdir;
}

}  // namespace

bool effectsapart(std::span<const Effect> effects, Clash* clash) {
  // The writes are few: their files are found first, and every read is
  // then looked up among them, so a plan that reads a hundred thousand
  // kept weeks holds no more than the writes' files.
  std::map<std::string, Touch> written;
  for (std::size_t i = 0; i < effects.size(); ++i) {
    // A directory the run makes is one more file no write may land on.
    if (const auto* m = std::get_if<MakeDir>(&effects[i].what)) {
      written.emplace(fileof(m->path), Touch{i, m->path});
      continue;
    }
    const auto* w = std::get_if<Write>(&effects[i].what);
    if (!w || !counts(effects[i])) continue;
    const auto [at, fresh] = written.emplace(fileof(w->path), Touch{i, w->path});
    if (fresh) continue;
    const Effect& first = effects[at->second.effect];
    if (first.role == effects[i].role && at->second.path == w->path) continue;
    *clash = Clash{at->second.effect, i, at->second.path};
    return false;
  }
  if (written.empty()) return true;
  for (std::size_t i = 0; i < effects.size(); ++i) {
    const auto* r = std::get_if<Read>(&effects[i].what);
    if (!r || !counts(effects[i])) continue;
    bool apart = true;
    readfiles(effects[i], *r, [&](const std::string& path) {
      if (!apart) return;
      const auto at = written.find(fileof(path));
      if (at == written.end()) return;
      const Effect& write = effects[at->second.effect];
      if (write.role == effects[i].role && at->second.path == path) return;
      *clash = Clash{i, at->second.effect, path};
      apart = false;
    });
    if (!apart) return false;
  }
  return true;
}

}  // namespace clanrank
