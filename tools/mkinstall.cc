// mkinstall: writes a synthetic BBS installation for benchmarks and soak runs.
//
//   mkinstall DIR USERS GROUPS [GROUPED_FRACTION [SEED]]
//
// USERS accounts with random counters; GROUPS group names, spelt with random
// case variants; GROUPED_FRACTION (default 0.8) of the users in a group, one
// in ten of those with a CRLF line end; the other users have no membership
// file, half of them no directory at all. The week base is dated this week's
// Monday, so a run on it is an ordinary one, not a rollover.
//
//   mkinstall --names-only DIR USERS GROUPS [GROUPED_FRACTION [SEED]]
//
// rewrites just the membership files of a tree made with the same USERS,
// fraction and seed, for another number of groups.
//
//   mkinstall --records-only DIR USERS GROUPS [GROUPED_FRACTION [SEED]]
//
// rewrites just the user base and the week base (the same counters for the
// same seed), dating the week base this week again; users/ is left alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/records.h"
#include "toolio.h"

namespace {

using clanrank::putle16;
using clanrank::putle32;
using clanrank::putle64;

using tools::die;
using tools::writeall;

std::string casevariant(const std::string& name, std::mt19937_64& rng) {
  std::string out = name;
  switch (rng() % 4) {
    case 0:
      break;
    case 1:
      for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    case 2:
      for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      break;
    default:
      for (char& c : out)
        if (rng() % 2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// Marks a user that has no directory at all; "" is a directory without a file.
const char* const kNoDirectory = "\x01";

void writemembership(int usersdir, std::size_t n, const std::string& line, bool namesonly) {
  if (line == kNoDirectory) return;
  char dir[24];
  *std::to_chars(dir, dir + 20, n).ptr = '\0';
  if (!namesonly && ::mkdirat(usersdir, dir, 0755) != 0 && errno != EEXIST) die(dir);
  if (line.empty()) return;
  std::string file = std::string(dir) + "/group.dat";
  int fd = ::openat(usersdir, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    die(file);
  ::close(fd);
}

void writerecords(const std::string& root, std::size_t users, std::mt19937_64& rng) {
  const std::int32_t today = static_cast<std::int32_t>(std::time(nullptr) / 86400);
  const std::int32_t monday = today - (today - 2923) % 7;
  int ubfd = ::open((root + "/data/userbase.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int wbfd = ::open((root + "/data/clanrank.week").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (ubfd < 0 || wbfd < 0) die(root);
  std::vector<unsigned char> ub, wb(4);
  putle32(wb.data(), static_cast<std::uint32_t>(monday));
  for (std::size_t n = 0; n < users; ++n) {
    unsigned char rec[clanrank::userlayout::size] = {};
    std::uint64_t ul = rng() % 50'000'000'000ull, dl = rng() % 90'000'000'000ull;
    auto ulf = static_cast<std::uint16_t>(rng()), dlf = static_cast<std::uint16_t>(rng());
    auto stamp = static_cast<std::uint32_t>(rng());
    putle64(rec + clanrank::userlayout::ulbytes, ul);
    putle64(rec + clanrank::userlayout::dlbytes, dl);
    putle16(rec + clanrank::userlayout::ulfiles, ulf);
    putle16(rec + clanrank::userlayout::dlfiles, dlf);
    putle32(rec + clanrank::userlayout::stamp, stamp);
    ub.insert(ub.end(), rec, rec + sizeof rec);

    clanrank::weekrec base{.ulbytes = ul - ul / 10,
                           .dlbytes = dl - dl / 20,
                           .stamp = stamp,
                           .ulfiles = static_cast<std::uint16_t>(ulf - 3),
                           .dlfiles = static_cast<std::uint16_t>(dlf - 7)};
    unsigned char wrec[clanrank::weeklayout::size];
    clanrank::encodeweekrec(base, wrec);
    wb.insert(wb.end(), wrec, wrec + sizeof wrec);
    if (ub.size() >= (1u << 22)) writeall(ubfd, ub, "userbase"), ub.clear();
    if (wb.size() >= (1u << 22)) writeall(wbfd, wb, "weekbase"), wb.clear();
  }
  writeall(ubfd, ub, "userbase");
  writeall(wbfd, wb, "weekbase");
  if (::close(ubfd) != 0 || ::close(wbfd) != 0) die("close");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool namesonly = mode == "--names-only", recordsonly = mode == "--records-only";
  if (namesonly || recordsonly) --argc, ++argv;
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: mkinstall [--names-only | --records-only] DIR USERS GROUPS "
                 "[GROUPED_FRACTION [SEED]]\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::size_t users = std::strtoull(argv[2], nullptr, 10);
  const std::size_t groups = std::strtoull(argv[3], nullptr, 10);
  const double grouped = argc > 4 ? std::atof(argv[4]) : 0.8;
  const std::uint64_t seed = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 1;
  // Separate streams: which users have files depends on the seed alone, so
  // --names-only can give an existing tree another number of groups.
  std::mt19937_64 counters(seed), layout(seed + 1), names(seed + 2);

  if (!namesonly) {
    for (const char* sub : {"", "/configs", "/data", "/users"})
      if (::mkdir((root + sub).c_str(), 0755) != 0 && errno != EEXIST) die(root + sub);
    int cfg =
        ::open((root + "/configs/bx-clanrank.cfg").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (cfg < 0) die("config");
    ::close(cfg);
    writerecords(root, users, counters);
  }
  if (recordsonly) {
    writerecords(root, users, counters);
    return 0;
  }
  int usersdir = ::open((root + "/users").c_str(), O_RDONLY | O_DIRECTORY);
  if (usersdir < 0) die(root + "/users");

  std::size_t made = 0;                   // groups given their first member so far
  std::vector<std::string> lines(users);  // each user's file, or kNoDirectory
  for (std::size_t n = 0; n < users; ++n) {
    const bool ingroup = std::uniform_real_distribution<>(0, 1)(layout) < grouped;
    const bool hasdir = layout() % 2;
    if (!ingroup || groups == 0) {
      lines[n] = hasdir ? "" : kNoDirectory;
      continue;
    }
    std::size_t g = made < groups ? made++ : names() % groups;
    lines[n] = casevariant("Group " + std::to_string(g), names) + (names() % 10 ? "\n" : "\r\n");
  }
  // Creating a million small files is all system time; spread it over threads.
  const unsigned workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&, w] {
      for (std::size_t n = w; n < users; n += workers)
        writemembership(usersdir, n, lines[n], namesonly);
    });
  }
  for (std::thread& t : pool) t.join();
  ::close(usersdir);
  return 0;
}
