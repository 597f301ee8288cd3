#include "run/keptweeks.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>

#include "disk/fileio.h"

namespace clanrank {

namespace {
// A year of a board of a thousand groups is 3 MB; a file far beyond any
// board is not one of ours.
constexpr std::size_t kMaxKeptBytes = 64 * 1024 * 1024;
}  // namespace

std::string keptweekpath(const std::string& weeksdir, std::int32_t first) {
  return weeksdir + "/" + keptweekname(first);
}

std::vector<std::string> listentries(const std::string& weeksdir) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(weeksdir.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  (void)::closedir(dir);
  return names;
}

std::vector<std::string> keptweeknames(const std::vector<std::string>& entries) {
  std::vector<std::string> names;
  std::int32_t monday = 0;
  for (const std::string& name : entries)
    if (parsekeptweekname(name, &monday)) names.push_back(name);
  std::sort(names.rbegin(), names.rend());  // ISO dates sort as the days do
  return names;
}

int readkeptweek(const std::string& path, KeptWeek* week) {
  std::string bytes;
  if (int e = readinput(path, kMaxKeptBytes, &bytes); e != 0) return e;
  int e = 0;
  if (!decodekeptweek(bytes, week, &e)) return e;
  const std::string name = path.substr(path.rfind('/') + 1);
  return name == keptweekname(week->first) ? 0 : EINVAL;
}

}  // namespace clanrank
