#include "stats/weekbase.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/fileio.h"

namespace clanrank {

namespace {
constexpr std::int32_t kSecondsPerDay = 86400;
constexpr std::int64_t kMonday19780102 = 2923;
constexpr std::size_t kChunkRecords = 2048;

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

bool readwb(int fd, std::size_t users, WeekBase& week, int& err) {
  week.wb.assign(users, weekrec{});
  week.wbstart = 0;
  week.wbusers = 0;
  std::size_t size = 0;
  err = readablesize(fd, size);

  unsigned char header[weeklayout::headersize];
  if (err == 0 && size >= sizeof header) {
    ssize_t got = readfull(fd, header, sizeof header);
    if (got < 0) err = errno;
    if (got == static_cast<ssize_t>(sizeof header)) {
      week.wbstart = static_cast<std::int32_t>(getle32(header));
      std::size_t promised = (size - sizeof header) / weeklayout::size;
      std::size_t wanted = std::min(promised, users);
      std::vector<unsigned char> chunk(kChunkRecords * weeklayout::size);
      while (err == 0 && week.wbusers < wanted) {
        std::size_t want = std::min(kChunkRecords, wanted - week.wbusers);
        ssize_t n = readfull(fd, chunk.data(), want * weeklayout::size);
        if (n < 0) {
          err = errno;
          break;
        }
        std::size_t whole = static_cast<std::size_t>(n) / weeklayout::size;
        for (std::size_t i = 0; i < whole; ++i)
          week.wb[week.wbusers + i] = decodeweekrec(chunk.data() + i * weeklayout::size);
        week.wbusers += whole;
        if (whole < want) break;  // the file shrank under us
      }
    }
  }
  (void)::close(fd);
  return err == 0;
}

bool makeweekbase(const std::string& path, std::span<const userrec> ub, std::int32_t day) {
  ReplaceFile file;
  bool ok = file.open(path, 0644);
  unsigned char header[weeklayout::headersize];
  putle32(header, static_cast<std::uint32_t>(day));
  ok = ok && file.write(header, sizeof header);
  unsigned char rec[weeklayout::size];
  for (std::size_t n = 0; ok && n < ub.size(); ++n) {
    encodeweekrec(snapshot(ub[n]), rec);
    ok = file.write(rec, sizeof rec);
  }
  ok = ok && file.commit();
  if (!ok) warn("Can't write weekbase " + path, file.error());
  return ok;
}

void weeklyamounts(std::span<const userrec> ub, std::span<weekrec> wb, std::size_t wbusers) {
  for (std::size_t n = 0; n < ub.size(); ++n) {
    const userrec& user = ub[n];
    weekrec& week = wb[n];
    if (n < wbusers && user.stamp == week.stamp) {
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
}

bool weekphase(const std::string& path, std::span<const userrec> ub, DayClock clock, WeekBase& week,
               std::string& message) {
  message.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    makeweekbase(path, ub, clock());
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
  }
  int err = 0;
  if (!readwb(fd, ub.size(), week, err)) {
    message = syserror("Can't read weekbase " + path, err);
    return false;
  }
  week.currdate = clock();
  week.wbend = enddate(week.wbstart);
  weeklyamounts(ub, week.wb, week.wbusers);
  return true;
}

}  // namespace clanrank
