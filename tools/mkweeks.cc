// mkweeks: writes kept weeks into an installation, for benchmarks of --json.
//
//   mkweeks DIR WEEKS GROUPS [SEED]
//
// DIR/data/weeks/ gets WEEKS finished weeks, one file each, the newest the
// week before this one, every week with GROUPS groups: the names "Group N"
// (some with a CP437 letter, in random case variants, so that names match
// only without regard to case), random weekly amounts, so that the groups
// change places from week to week, and all-time amounts that grow. The
// files are laid out byte by byte as stats/weekhistory.h documents them;
// files already there are overwritten, others are left alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "common/records.h"
#include "stats/weekhistory.h"
#include "toolio.h"

namespace {

namespace K = clanrank::keptweeklayout;
namespace G = clanrank::grouplayout;
using clanrank::putle16;
using clanrank::putle32;
using clanrank::putle64;

using tools::die;

void writewhole(const std::string& path, const std::vector<unsigned char>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) die(path);
  tools::writeall(fd, bytes, path);
  if (::close(fd) != 0) die(path);
}

std::string groupname(std::size_t g, std::mt19937_64& rng) {
  // One group in eight has an accented letter, which only CP437 spells.
  std::string name = (g % 8 == 0 ? "Gr\x81ppe " : "Group ") + std::to_string(g);
  for (char& c : name)
    if (c >= 'a' && c <= 'z' && rng() % 4 == 0) c = static_cast<char>(c - 'a' + 'A');
  return name;
}

struct Group {
  std::uint64_t alltime = 0;
  std::uint16_t allfiles = 0;
};

// One week's file: the header, then one record per group.
std::vector<unsigned char> weekfile(std::int32_t monday, std::vector<Group>& groups,
                                    std::mt19937_64& rng) {
  const std::size_t count = groups.size();
  std::vector<unsigned char> bytes(K::headersize + count * G::size, 0);
  std::memcpy(bytes.data(), K::magic, K::magicsize);
  putle32(&bytes[K::versionat], K::version);
  putle32(&bytes[K::headersizeat], K::headersize);
  putle32(&bytes[K::first], static_cast<std::uint32_t>(monday));
  putle32(&bytes[K::last], static_cast<std::uint32_t>(monday + 6));
  putle32(&bytes[K::closed], static_cast<std::uint32_t>(monday + 7));
  putle32(&bytes[K::count], static_cast<std::uint32_t>(count));
  std::uint64_t members = 0, weekbytes = 0, weekfiles = 0;
  for (std::size_t g = 0; g < count; ++g) {
    unsigned char* rec = &bytes[K::headersize + g * G::size];
    const std::string name = groupname(g, rng);
    std::memcpy(rec + G::name, name.data(), name.size());
    const std::uint64_t week = rng() % 4'000'000'000ull;
    const auto files = static_cast<std::uint16_t>(rng() % 500);
    const auto nmembers = static_cast<std::uint16_t>(1 + rng() % 40);
    groups[g].alltime += week;
    groups[g].allfiles = static_cast<std::uint16_t>(groups[g].allfiles + files);
    putle64(rec + G::ulbytes, groups[g].alltime);
    putle64(rec + G::wulbytes, week);
    putle16(rec + G::ulfiles, groups[g].allfiles);
    putle16(rec + G::wulfiles, files);
    putle16(rec + G::num, static_cast<std::uint16_t>(g));
    putle16(rec + G::nmembers, nmembers);
    members += nmembers;
    weekbytes += week;
    weekfiles += files;
  }
  putle64(&bytes[K::members], members);
  const std::uint64_t totals[8] = {weekbytes * 50, weekbytes * 90, weekfiles * 50, weekfiles * 90,
                                   weekbytes,      weekbytes * 2,  weekfiles,      weekfiles * 2};
  for (std::size_t t = 0; t < 8; ++t) putle64(&bytes[K::totals + 8 * t], totals[t]);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: mkweeks DIR WEEKS GROUPS [SEED]\n");
    return 2;
  }
  const std::string weeksdir = std::string(argv[1]) + "/data/weeks";
  const long weeks = std::strtol(argv[2], nullptr, 10);
  const std::size_t groups = std::strtoull(argv[3], nullptr, 10);
  std::mt19937_64 rng(argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);
  if (::mkdir(weeksdir.c_str(), 0755) != 0 && errno != EEXIST) die(weeksdir);
  const auto today = static_cast<std::int32_t>(std::time(nullptr) / 86400);
  const std::int32_t thismonday = today - (today - 2923) % 7;
  // Oldest first, so that the all-time amounts grow towards the newest week.
  std::vector<Group> state(groups);
  for (long w = weeks; w >= 1; --w) {
    const auto monday = static_cast<std::int32_t>(thismonday - 7 * w);
    writewhole(weeksdir + "/" + clanrank::keptweekname(monday), weekfile(monday, state, rng));
  }
  return 0;
}
