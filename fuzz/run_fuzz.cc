// A whole run in-process on a temporary installation built from the input.
//
// Input: a flags byte (bit 0: weekly report; bits 1-3: membership files;
// bit 4: a week base; bits 5-7: day offset), a byte for -l, then sections
// each led by a 16-bit little-endian length: user base, week base,
// configuration, membership files. Report paths are fixed inside the
// temporary directory, and the end-of-week command key is defused, so no
// input can reach outside it. The run is made twice, on two trees alike,
// with the membership files read one by one and through io_uring: both
// must give the same status and the same files.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

namespace {

struct Input {
  std::uint8_t flags = 0;
  std::string lines, userbase, weekbase, config;
  std::vector<std::string> members;
};

// The installation the input describes, under a new directory of $TMPDIR
// (the test suite points it into the test's own root, which it removes
// however the test ends), or of /tmp.
std::string lay(const Input& in) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/clanrank-fuzz-XXXXXX";
  FUZZ_CHECK(::mkdtemp(templ.data()) != nullptr);
  const std::string root = templ;
  for (const char* sub : {"/configs", "/data", "/users"}) ::mkdir((root + sub).c_str(), 0755);
  put(root + "/configs/bx-clanrank.cfg", in.config);
  put(root + "/data/userbase.dat", in.userbase);
  if (in.flags & 0x10) put(root + "/data/clanrank.week", in.weekbase);
  for (std::size_t n = 0; n < in.members.size(); ++n) {
    std::string dir = root + "/users/" + std::to_string(n);
    ::mkdir(dir.c_str(), 0755);
    put(dir + "/group.dat", in.members[n]);
  }
  return root;
}

std::string bytesof(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The checks of a run that succeeded.
void checkrun(const Input& in, const std::string& root, const RunState& rs) {
  const std::string all = root + "/all";
  const std::size_t users = in.userbase.size() / 316;
  const GroupTable& table = rs.table;
  FUZZ_CHECK(rs.userbase.users() == users);
  std::uint64_t ul = 0, dl = 0;
  for (std::size_t n = 0; n < users; ++n)
    ul += le64(in.userbase, n * 316 + 192), dl += le64(in.userbase, n * 316 + 200);
  FUZZ_CHECK(table.totalulbytes == ul && table.totaldlbytes == dl);
  FUZZ_CHECK(table.members <= users);
  std::size_t counted = 0;
  for (const grouprec& g : table.gt) counted += g.nmembers;
  FUZZ_CHECK(counted == table.members);
  struct stat st;
  FUZZ_CHECK(::stat((root + "/data/clanrank.dat").c_str(), &st) == 0);
  FUZZ_CHECK(static_cast<std::size_t>(st.st_size) == 56 * table.groups());
  FUZZ_CHECK(::stat((all + ".gfx").c_str(), &st) == 0 && ::stat((all + ".txt").c_str(), &st) == 0);
}

// One whole run on a tree of its own, the scan's path forced; its status
// and every file it writes.
std::vector<std::string> runon(const Input& in, ScanPath path) {
  const std::string root = lay(in);
  const std::string all = root + "/all", week = root + "/week";
  std::vector<const char*> args = {"-l", in.lines.c_str(), "-o", all.c_str()};
  if (in.flags & 1) args.insert(args.end(), {"-w", week.c_str()});
  fuzzday = 20443 + (in.flags >> 5);
  RunState rs;
  int status = runclanrank(
      args, RunEnv{.root = root.c_str(), .clock = clock, .scanpath = path, .leavecwd = true}, &rs);
  if (status == 0) checkrun(in, root, rs);
  std::vector<std::string> outcome = {std::to_string(status)};
  for (const char* f : {"/data/clanrank.dat", "/data/clanrank.week", "/all.gfx", "/all.txt",
                        "/week.gfx", "/week.txt"})
    outcome.push_back(bytesof(root + f));
  ::nftw(root.c_str(), removeentry, 16, FTW_DEPTH | FTW_PHYS);
  return outcome;
}

}  // namespace

int wholerun(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Input in;
  in.flags = data[0];
  in.lines = std::to_string(static_cast<std::int8_t>(data[1]));
  Reader r{data + 2, size - 2};
  in.userbase = r.section();
  in.weekbase = r.section();
  in.config = r.section();
  for (std::size_t at; (at = in.config.find("MSGCOM")) != std::string::npos;)
    in.config[at + 5] = 'X';
  for (int n = 0; n < ((in.flags >> 1) & 7); ++n) in.members.push_back(r.section());
  // Both ways of reading the membership files give the same run, byte for
  // byte (where there is no io_uring, "uring" reads one by one as well).
  FUZZ_CHECK(runon(in, ScanPath::threads) == runon(in, ScanPath::uring));
  return 0;
}

}  // namespace clanrank::fuzz
