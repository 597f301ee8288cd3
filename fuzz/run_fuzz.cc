// A whole run in-process on a temporary installation built from the input.
//
// Input: a flags byte (bit 0: weekly report; bits 1-3: membership files;
// bit 4: a week base; bits 5-7: day offset), a byte for -l, then sections
// each led by a 16-bit little-endian length: user base, week base,
// configuration, membership files. Report paths are fixed inside the
// temporary directory, and the end-of-week command key is defused, so no
// input can reach outside it.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "check.h"
#include "fuzztargets.h"
#include "run/run.h"

namespace clanrank::fuzz {

namespace {

std::int32_t fuzzday = 0;
std::int32_t clock() {
  return fuzzday;
}

struct Reader {
  const std::uint8_t* p;
  std::size_t left;
  std::string section() {
    if (left < 2) return {};
    std::size_t len = p[0] | p[1] << 8;
    p += 2, left -= 2;
    len = len < left ? len : left;
    std::string s(reinterpret_cast<const char*>(p), len);
    p += len, left -= len;
    return s;
  }
};

void put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

int removeentry(const char* path, const struct stat*, int, FTW*) {
  return ::remove(path);
}

std::uint64_t le64(const std::string& s, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

int wholerun(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  const std::string lines = std::to_string(static_cast<std::int8_t>(data[1]));
  Reader in{data + 2, size - 2};
  const std::string userbase = in.section(), weekbase = in.section();
  std::string config = in.section();
  for (std::size_t at; (at = config.find("MSGCOM")) != std::string::npos;) config[at + 5] = 'X';

  char templ[] = "/tmp/clanrank-fuzz-XXXXXX";
  FUZZ_CHECK(::mkdtemp(templ) != nullptr);
  const std::string root = templ;
  for (const char* sub : {"/configs", "/data", "/users"}) ::mkdir((root + sub).c_str(), 0755);
  put(root + "/configs/bx-clanrank.cfg", config);
  put(root + "/data/userbase.dat", userbase);
  if (flags & 0x10) put(root + "/data/clanrank.week", weekbase);
  for (int n = 0; n < ((flags >> 1) & 7); ++n) {
    std::string dir = root + "/users/" + std::to_string(n);
    ::mkdir(dir.c_str(), 0755);
    put(dir + "/group.dat", in.section());
  }

  const std::string all = root + "/all", week = root + "/week";
  std::vector<const char*> args = {"-l", lines.c_str(), "-o", all.c_str()};
  if (flags & 1) args.insert(args.end(), {"-w", week.c_str()});
  fuzzday = 20443 + (flags >> 5);
  RunState rs;
  int status =
      runclanrank(args, RunEnv{.root = root.c_str(), .clock = clock, .leavecwd = true}, &rs);

  if (status == 0) {
    const std::size_t users = userbase.size() / 316;
    const GroupTable& table = rs.table;
    FUZZ_CHECK(rs.userbase.users() == users);
    std::uint64_t ul = 0, dl = 0;
    for (std::size_t n = 0; n < users; ++n)
      ul += le64(userbase, n * 316 + 192), dl += le64(userbase, n * 316 + 200);
    FUZZ_CHECK(table.totalulbytes == ul && table.totaldlbytes == dl);
    FUZZ_CHECK(table.members <= users);
    std::size_t counted = 0;
    for (const grouprec& g : table.gt) counted += g.nmembers;
    FUZZ_CHECK(counted == table.members);
    struct stat st;
    FUZZ_CHECK(::stat((root + "/data/clanrank.dat").c_str(), &st) == 0);
    FUZZ_CHECK(static_cast<std::size_t>(st.st_size) == 56 * table.groups());
    FUZZ_CHECK(::stat((all + ".gfx").c_str(), &st) == 0 &&
               ::stat((all + ".txt").c_str(), &st) == 0);
  }
  ::nftw(root.c_str(), removeentry, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}

}  // namespace clanrank::fuzz
