#include "run/keptweeks.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/escape.h"
#include "disk/fileio.h"
#include "run/messages.h"
#include "stats/weekbase.h"

namespace clanrank {

namespace {

constexpr mode_t kKeptMode = 0644;
// A year of a board of a thousand groups is 3 MB; a file far beyond any
// board is not one of ours.
constexpr std::size_t kMaxKeptBytes = 64 * 1024 * 1024;

int readkept(const std::string& path, KeptWeek* week) {
  std::string bytes;
  if (int e = readinput(path, kMaxKeptBytes, &bytes); e != 0) return e;
  int e = 0;
  return decodekeptweek(bytes, week, &e) ? 0 : e;
}

std::vector<std::string> keptnames(const std::string& weeksdir) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(weeksdir.c_str());
  if (dir == nullptr) return names;
  std::int32_t monday = 0;
  while (const dirent* entry = ::readdir(dir))
    if (parsekeptweekname(entry->d_name, &monday)) names.emplace_back(entry->d_name);
  (void)::closedir(dir);
  std::sort(names.rbegin(), names.rend());  // ISO dates sort as the days do
  return names;
}

}  // namespace

std::string keptweekpath(const std::string& weeksdir, std::int32_t first) {
  return weeksdir + "/" + keptweekname(first);
}

void keepweek(const std::string& weeksdir, const RunState& rs, Disk& disk, Findings& f) {
  const std::string path = keptweekpath(weeksdir, rs.week.wbstart);
  KeptWeek existing;
  if (readkept(path, &existing) == 0) {
    f.note("kept week", shown(path) + ": kept already");
    return;
  }
  KeptWeek week;
  week.first = rs.week.wbstart;
  week.last = static_cast<std::int32_t>(enddate(rs.week.wbstart));
  week.closed = rs.week.currdate;
  week.table = rs.table;
  Method method;
  int e = disk.makedir(weeksdir, 0755);
  if (e == 0) e = disk.write(path, kKeptMode, Content::text(encodekeptweek(week)), &method);
  if (e != 0) {
    f.warn("kept week", syserror(msg::keepweek(path), e));
    return;
  }
  f.wrote("kept week", path, method);
}

std::vector<KeptWeek> readkeptweeks(const std::string& weeksdir) {
  std::vector<KeptWeek> weeks;
  for (const std::string& name : keptnames(weeksdir)) {
    KeptWeek week;
    if (readkept(weeksdir + "/" + name, &week) == 0) weeks.push_back(std::move(week));
  }
  return weeks;
}

int findkeptweek(const std::string& weeksdir, const WeekArg& which, KeptWeek* week,
                 std::string* path) {
  if (which.last) {
    const std::vector<std::string> names = keptnames(weeksdir);
    *path = weeksdir;
    if (names.empty()) return ENOENT;
    *path = weeksdir + "/" + names.front();
  } else {
    *path = keptweekpath(weeksdir, which.day);
  }
  return readkept(*path, week);
}

}  // namespace clanrank
