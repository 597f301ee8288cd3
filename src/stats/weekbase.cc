#include "stats/weekbase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>

#include "disk/fileio.h"

namespace clanrank {

namespace {
constexpr std::int32_t kSecondsPerDay = 86400;
constexpr std::int64_t kMonday19780102 = 2923;

std::uint64_t clampedgrowth(std::uint64_t now, std::uint64_t base) {
  std::uint64_t diff = now - base;
  return static_cast<std::int64_t>(diff) < 0 ? 0 : diff;
}
}  // namespace

std::int32_t daynumber(std::time_t seconds) {
  return static_cast<std::int32_t>(seconds / kSecondsPerDay);
}

std::int32_t systemday() {
  return daynumber(std::time(nullptr));
}

std::int64_t enddate(std::int32_t day) {
  std::int64_t d = day;
  return d + 6 - (d - kMonday19780102) % 7;
}

namespace {
// The start day and the records after it, up to `users`. A file too short
// to hold a start day reads as day 0 with no records. 0 or errno.
int readwbcontent(int fd, std::size_t users, WeekBase* week) {
  std::size_t size = 0;
  if (int e = readablesize(fd, &size); e != 0) return e;
  unsigned char header[weeklayout::headersize];
  if (size < sizeof header) return 0;
  ssize_t got = readfull(fd, header, sizeof header);
  if (got < 0) return errno;
  if (got < static_cast<ssize_t>(sizeof header)) return 0;  // it shrank under us
  week->wbstart = static_cast<std::int32_t>(getle32(header));
  const std::size_t promised = (size - sizeof header) / weeklayout::size;
  week->filerecords = promised;
  long taken = readrecords(
      fd, weeklayout::size, std::min(promised, users),
      [&](std::size_t n, const unsigned char* rec) { week->wb[n] = decodeweekrec(rec); });
  if (taken < 0) return errno;
  week->wbusers = static_cast<std::size_t>(taken);
  return 0;
}
}  // namespace

int readwb(int fd, std::size_t users, WeekBase* week) {
  week->wb.assign(users, weekrec{});
  week->wbstart = 0;
  week->wbusers = 0;
  week->filerecords = 0;
  week->samestamps = 0;
  int e = readwbcontent(fd, users, week);
  (void)::close(fd);
  return e;
}

namespace {
// The content of a base whose day is known once `day` says it.
Content basecontent(std::span<const userrec> ub, std::function<std::int32_t()> day) {
  const std::size_t size = weeklayout::headersize + ub.size() * weeklayout::size;
  return Content(size, [ub, day = std::move(day)](const Content::Put& put) {
    unsigned char header[weeklayout::headersize];
    putle32(header, static_cast<std::uint32_t>(day()));
    if (!put({reinterpret_cast<const char*>(header), sizeof header})) return false;
    // A chunk of records at a time: the caller's buffer takes them whole.
    constexpr std::size_t kPerChunk = 4096;
    std::string chunk;
    for (std::size_t n = 0; n < ub.size(); n += kPerChunk) {
      const std::size_t count = std::min(kPerChunk, ub.size() - n);
      chunk.assign(count * weeklayout::size, '\0');
      auto* bytes = reinterpret_cast<unsigned char*>(chunk.data());
      for (std::size_t i = 0; i < count; ++i)
        encodeweekrec(ub[n + i], bytes + i * weeklayout::size);  // the counters as they are
      if (!put(chunk)) return false;
    }
    return true;
  });
}
}  // namespace

Content weekbasecontent(std::span<const userrec> ub, std::int32_t day) {
  return basecontent(ub, [day] { return day; });
}

Content weekbasecontent(std::span<const userrec> ub, DayClock clock) {
  auto day = std::make_shared<std::optional<std::int32_t>>();
  return basecontent(ub, [clock, day] {
    if (!*day) *day = clock();
    return **day;
  });
}

std::size_t weeklyamounts(std::span<const userrec> ub, std::span<weekrec> wb, std::size_t wbusers) {
  std::size_t same = 0;
  for (std::size_t n = 0; n < ub.size(); ++n) {
    const userrec& user = ub[n];
    weekrec& week = wb[n];
    if (n < wbusers && user.stamp == week.stamp) {
      ++same;
      week.ulbytes = clampedgrowth(user.ulbytes, week.ulbytes);
      week.dlbytes = clampedgrowth(user.dlbytes, week.dlbytes);
      week.ulfiles = static_cast<std::uint16_t>(user.ulfiles - week.ulfiles);
      week.dlfiles = static_cast<std::uint16_t>(user.dlfiles - week.dlfiles);
    } else {
      week.ulbytes = user.ulbytes;
      week.dlbytes = user.dlbytes;
      week.ulfiles = user.ulfiles;
      week.dlfiles = user.dlfiles;
    }
  }
  return same;
}

int loadweekbase(const std::string& path, std::span<const userrec> ub, std::int32_t today,
                 WeekBase* week) {
  int fd = -1;
  if (int e = openinput(path, &fd); e != 0) return e;
  if (int e = readwb(fd, ub.size(), week); e != 0) return e;
  week->currdate = today;
  week->wbend = enddate(week->wbstart);
  week->samestamps = weeklyamounts(ub, week->wb, week->wbusers);
  return 0;
}

Status weekphase(const std::string& path, std::span<const userrec> ub, std::int32_t today,
                 WeekBase* week) {
  const int e = loadweekbase(path, ub, today, week);
  if (e == 0) return {};
  // Only a base that does not exist is written anew: one that exists but
  // cannot be read stops the run, so its week is not lost.
  if (!filemissing(path)) return {Status::error, e};
  *week = WeekBase{};
  week->wb.assign(ub.size(), weekrec{});
  week->wbstart = today;
  week->currdate = today;
  week->wbend = enddate(today);
  return {Status::missing, e};
}

}  // namespace clanrank
