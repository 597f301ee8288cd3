// Helpers for tests: temporary directories, whole-file reads and writes,
// record fixtures laid out byte by byte (independently of the program's own
// codecs), device nodes of the test's own, a temporary BBS installation,
// and running the real binary or a shell command as a child that is always
// waited for within a bound.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "children.h"
#include "faketime.h"
#include "scratch.h"

namespace testutil {

// A fresh directory below the test's root, removed with everything in it
// (thawed first) at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writefile(const std::string& path, const std::string& bytes);
std::string readfile(const std::string& path);
bool exists(const std::string& path);
void makedirs(const std::string& path);
std::vector<std::string> listdir(const std::string& path);

// The unprivileged account the suite (which runs as root) tests as.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

// Sets owner and group of `path` and everything below it, links themselves
// rather than what they point to.
void chownall(const std::string& path, uid_t uid, gid_t gid);
void chmodpath(const std::string& path, mode_t mode);

// Runs `body` in a forked child that has become nobody for good; true when
// it returned true. What the child prints on stderr shows in the test log.
bool asnobody(const std::function<bool()>& body);

// Runs `body` in a forked child with a mount namespace of its own, so that
// what it mounts goes away with it, whatever happens to the test. Returns
// "" when body returned true, else what went wrong ("skip: ..." when this
// machine does not let the suite have a mount namespace).
std::string inownmounts(const std::function<bool()>& body);

// A file system of the test's own: an ext4 image of `bytes` at `image`
// (below the test's root), its blocks `block` bytes, `reserved` percent of
// them kept for root, and no journal (so that what is freed is free at
// once), mounted at `dir` through a loop device that lets go of the image
// when the mount goes. Call it only inside inownmounts, whose mount
// namespace takes the mount with it, and so the loop device, whatever ends
// the child. Both paths must lie below the test's root. Returns "" or what
// went wrong ("skip: ..." where this machine has no mkfs.ext4 or no loop
// devices for the suite).
std::string mountext4(const std::string& image, const std::string& dir, std::uint64_t bytes,
                      unsigned block, unsigned reserved);

// Waits (up to ten seconds) until no loop device holds `image` (below the
// test's root), and detaches one that still does; false when one had to be
// detached or still holds it, or `image` is not the test's own.
bool imagereleased(const std::string& image);

// A character device like the machine's /dev/null, /dev/zero, /dev/full or
// /dev/tty (the opener's controlling terminal), made at `path` below the
// test's root, so that no test ever opens, links or writes a node of the
// machine's /dev. Returns errno: EPERM where the suite may not make
// devices, EACCES where the file system ignores them (mounted nodev); the
// test skips then.
enum class Device { kNull, kZero, kFull, kTerminal };
int makedevice(const std::string& path, Device which);

// Little-endian bytes of a value, `width` bytes wide.
std::string le(std::uint64_t value, int width);

// The fields of one user record; everything else of its 316 bytes is `fill`.
struct User {
  std::uint64_t ulbytes = 0;
  std::uint64_t dlbytes = 0;
  std::uint16_t ulfiles = 0;
  std::uint16_t dlfiles = 0;
  std::uint32_t stamp = 0;
  std::uint16_t auxword = 0;
};
std::string userbytes(const User& u, char fill = '\0');
// One 28-byte week base record with the given reserved bytes.
std::string weekbytes(const User& u, std::uint16_t reserved = 0);
// One 56-byte group table record; the name zero-padded to 32 bytes.
std::string groupbytes(const std::string& name, std::uint64_t ulbytes, std::uint64_t wulbytes,
                       std::uint16_t ulfiles, std::uint16_t wulfiles, std::uint16_t num,
                       std::uint16_t nmembers);

// A whole kept week's file (data/weeks/YYYY-MM-DD, version 1, a 112-byte
// header): the days, then one groupbytes() record per group, numbered in
// order; members is the sum of the groups' members, the eight totals are
// `totals` each.
struct KeptGroup {
  std::string name;
  std::uint64_t ulbytes = 0, wulbytes = 0;
  std::uint16_t ulfiles = 0, wulfiles = 0, nmembers = 1;
};
std::string keptweekbytes(std::int32_t first, std::int32_t last, std::int32_t closed,
                          const std::vector<KeptGroup>& groups, std::uint64_t totals = 0);

// The journal of a write in place (data/.clanrank-<16 hex digits>.journal):
// "CLANJRNL", version 1, the state (0 pending, 1 committed), the target's
// device and inode, its old and new size, the length of its path, the path,
// the content and the FNV-1a sum of every byte before the sum but the
// state's four.
struct Journal {
  std::uint32_t state = 0;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::uint64_t oldsize = 0;
  std::uint64_t newsize = 0;
  std::string target;
  std::string content;
};
std::string journalbytes(const Journal& j);

// A BBS installation in a temporary directory: configs/, data/, users/.
class Install {
 public:
  Install();
  const std::string& root() const { return dir_.path(); }
  std::string path(const std::string& rel) const { return dir_ / rel; }
  void users(const std::vector<User>& users);  // writes data/userbase.dat, makes users/<n>/
  void group(int user, const std::string& firstline);  // writes users/<n>/group.dat
  void config(const std::string& text);
  void weekbase(std::int32_t startday, const std::vector<User>& base);
  std::string read(const std::string& rel) const { return readfile(path(rel)); }

 private:
  TempDir dir_;
};

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// The clanrank binary started as runbinary starts it, in a process group of
// its own; wait() collects it, kill() ends it and everything it started.
// This process's environment without BRINDLEX, FAKETIME..., LD_PRELOAD and
// CLANRANK_THREADS, then BRINDLEX=root unless root is empty: what a run the
// suite starts gets.
std::vector<std::string> runenvironment(const std::string& root);

class Running {
 public:
  Running(const std::vector<std::string>& args, const std::string& root,
          const std::string& when = "", bool asnobody = false);
  // Starts exactly `argv` (a full path first) with exactly `env`.
  struct Exactly {};
  Running(Exactly, const std::vector<std::string>& argv, const std::vector<std::string>& env);
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  void kill();
  void signal(int sig);  // to the run alone, as a terminal's ^C reaches it
  Result wait();
  pid_t pid() const { return pid_; }

 private:
  void spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env);
  TempDir io_;
  pid_t pid_ = -1;
};

// Runs the clanrank binary with BRINDLEX=root (unset when root is empty),
// under libfaketime at `when` ("2026-12-21 12:00:00") unless `when` is empty,
// as nobody when `asnobody` (through setpriv).
Result runbinary(const std::vector<std::string>& args, const std::string& root,
                 const std::string& when = "", bool asnobody = false);

// Runs `command` through /bin/sh with this process's environment, its
// output and errors kept apart in r.out and r.err; status as for a run.
Result shell(const std::string& command);

// A clock for the week logic that reads `pinnedday`.
extern std::int32_t pinnedday;
std::int32_t pinnedclock();

// Day number of a UTC date "YYYY-MM-DD".
std::int32_t day(const std::string& date);

}  // namespace testutil
