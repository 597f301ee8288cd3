/*
 * Gives the system tests a private directory tree, the byte images of the data files the program
 * uses, and ways to run the binary with a chosen clock, user and environment. An Install lays out
 * a board's tree in a temporary directory, turning User values into bytes through le() and the
 * record builders. A Running then starts a child with its output going to files in a directory of
 * its own, and wait() reaps the child before reading them back. Helpers that need privileges or
 * kernel features report failure by return value, with a leading "skip" where the machine lacks
 * what they need. The ids for chownall and the pinned day are process-wide.
 */
#include "testutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <linux/loop.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testutil {

// mkdtemp replaces the X characters inside templ itself, so path_ can only be taken from it
// afterwards.
TempDir::TempDir() {
  if (testroot().empty()) throw std::runtime_error("a temporary directory outside a test");
  std::string templ = testroot() + "/t-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

// An immutable or append-only flag would make the kernel refuse the removal, so thawing comes
// first. A failure is printed and not thrown, because this is a destructor.
TempDir::~TempDir() {
  (void)thaw(path_);
  const Removal r = removetree(path_);
  if (!r.ok())
    std::fprintf(stderr, "clanrank-tests: cannot remove %s: %s\n", r.path.c_str(),
                 std::strerror(r.err));
}

void writefile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A missing file yields a marker string holding its path, so a comparison fails with the path in
// its message. An empty file yields "".
std::string readfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing " + path + ">";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow a link, so a dangling symbolic link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

void makedirs(const std::string& path) {
  // Starting at 1 skips the leading slash: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4. The end
  // is tested before path[i] is looked at. Results are ignored because parents usually exist
  // already, so a real failure shows only when the directory is used.
  for (std::size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') (void)::mkdir(path.substr(0, i).c_str(), 0755);
}

// Names come in whatever order the directory gives them, so a caller that compares them must sort.
// A directory that cannot be opened looks the same as an empty one.
std::vector<std::string> listdir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}

namespace {
// nftw hands its callback no argument of the caller's, so the ids travel through these two. Two
// overlapping chownall calls would mix their owners.
uid_t chownuid = 0;
gid_t chowngid = 0;
int chownentry(const char* path, const struct stat*, int, FTW*) {
  // A nonzero result stops the walk and becomes nftw's own result, which chownall turns into an
  // exception. lchown changes a link, not its target.
  return ::lchown(path, chownuid, chowngid);
}
}  // namespace

void chownall(const std::string& path, uid_t uid, gid_t gid) {
  chownuid = uid;
  chowngid = gid;
  if (::nftw(path.c_str(), chownentry, 16, FTW_PHYS) != 0)
    throw std::runtime_error("cannot chown " + path);
}

void chmodpath(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + path);
}

// Returns 0 or an errno value, and refuses with EPERM to make a node outside the test's root.
int makedevice(const std::string& path, Device which) {
  const std::string& root = testroot();
  if (root.empty() || path.rfind(root + "/", 0) != 0 || path.find("/..") != std::string::npos)
    return EPERM;
  struct statvfs fs;
  if (::statvfs(root.c_str(), &fs) != 0) return errno;
  // On a nodev file system mknod can succeed while opening the node fails with EACCES, so that
  // error is given before a useless node is made.
  if (fs.f_flag & ST_NODEV) return EACCES;
  const dev_t device = which == Device::kNull   ? makedev(1, 3)
                       : which == Device::kZero ? makedev(1, 5)
                       : which == Device::kFull ? makedev(1, 7)
                                                : makedev(5, 0);
  // The umask still applies to this mode: under 022 the node ends up as 0644.
  return ::mknod(path.c_str(), S_IFCHR | 0666, device) == 0 ? 0 : errno;
}

// The body runs in a forked child, so changes it makes to memory, and test failures it records
// there, are lost to the caller. Only its return value comes back, and false can also mean that
// the fork or the drop of privileges failed.
bool asnobody(const std::function<bool()>& body) {
  pid_t pid = forkchild();
  if (pid < 0) return false;
  if (pid == 0) {
    // The user id goes last: once it is no longer root, the process may not change its groups.
    bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
                   ::setresuid(kNobody, kNobody, kNobody) == 0;
    bool ok = dropped && body();
    // _exit skips the flushing of stdio buffers, so what the body printed would be lost without
    // this. A plain exit would run the parent's exit handlers in the child.
    std::fflush(nullptr);
    ::_exit(ok ? 0 : 1);
  }
  return waitchild(pid).code() == 0;
}

std::string inownmounts(const std::function<bool()>& body) {
  pid_t pid = forkchild();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    // A new namespace still shares mount events with the old one where "/" is a shared mount.
    // Making the whole tree private keeps the body's mounts from reaching the rest of the machine.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
      ::_exit(2);
    // Nothing may leave the child but its status: an exception would carry
    // on with the rest of the test in it, under its mounts.
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
      std::fprintf(stderr, "an exception left the body run under its own mounts\n");
    }
    std::fflush(nullptr);
    ::_exit(ok ? 0 : 1);
  }
  const int code = waitchild(pid).code();
  // Status 2 is kept for a namespace that could not be set up, which callers turn into a skipped
  // test. Other nonzero codes, a child killed by a signal among them, count as failure.
  if (code == 0) return "";
  if (code == 2) return "skip: no mount namespace here";
  return "failed (see the child's lines above)";
}

namespace {

std::string mkfsext4() {
  for (const char* path : {"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"})
    if (::access(path, X_OK) == 0) return path;
  return "";
}

// Attaches the open `imagefd` to a free loop device that detaches itself
// at its last close: the device, left open in *fd for its first user to
// open before it is closed; "" with errno set when none could be had.
std::string attachloop(int imagefd, const std::string& image, int* fd) {
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) return "";
  std::string attached;
  for (int tries = 0; tries < 16 && attached.empty(); ++tries) {
    // This names a free device without reserving it, so another process may configure it first.
    // The loop then asks again, up to 16 times.
    const int n = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (n < 0) break;
    const std::string device = "/dev/loop" + std::to_string(n);
    *fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (*fd < 0) break;
    loop_config config{};
    config.fd = static_cast<std::uint32_t>(imagefd);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    // The struct was zeroed and one byte is held back, so a long name is cut but still ends in a
    // zero.
    std::strncpy(reinterpret_cast<char*>(config.info.lo_file_name), image.c_str(),
                 LO_NAME_SIZE - 1);
    if (::ioctl(*fd, LOOP_CONFIGURE, &config) == 0) {
      attached = device;
      break;
    }
    // close may overwrite errno, and both the EBUSY test and the caller's message need the ioctl's
    // error.
    const int err = errno;
    (void)::close(*fd);
    *fd = -1;
    errno = err;
    if (err != EBUSY) break;  // EBUSY: another took it first
  }
  const int err = errno;
  (void)::close(control);
  errno = err;
  return attached;
}

// Whether `path` lies below the test's root, by its name.
bool testsown(const std::string& path) {
  // The slash after the root matters: with root /tmp/r, /tmp/r/x passes, while /tmp/r2/x and
  // /tmp/r/../x do not.
  const std::string& root = testroot();
  return !root.empty() && path.rfind(root + "/", 0) == 0 && path.find("/..") == std::string::npos;
}

// The loop devices whose backing file is `image`, by their name in /sys.
std::vector<std::string> loopsof(const std::string& image) {
  std::vector<std::string> found;
  for (const std::string& name : listdir("/sys/block")) {
    if (name.rfind("loop", 0) != 0) continue;
    // An unattached device has no such file, and the marker readfile returns then matches no image
    // path.
    std::string backing = readfile("/sys/block/" + name + "/loop/backing_file");
    while (!backing.empty() && backing.back() == '\n') backing.pop_back();
    // The kernel adds this suffix once the image has been unlinked while still attached.
    if (backing == image || backing == image + " (deleted)") found.push_back(name);
  }
  return found;
}

}  // namespace

// Returns "" once mounted, a text starting with "skip" when the machine lacks mkfs or a loop
// device, and another message for a failure.
std::string mountext4(const std::string& image, const std::string& dir, std::uint64_t bytes,
                      unsigned block, unsigned reserved) {
  if (!testsown(image) || !testsown(dir)) return "refused: " + image + " is not the test's own";
  const std::string mkfs = mkfsext4();
  if (mkfs.empty()) return "skip: no mkfs.ext4 here (e2fsprogs)";
  // O_EXCL refuses an existing file, so each call needs a fresh image path.
  const int imagefd = ::open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (imagefd < 0 || ::ftruncate(imagefd, static_cast<off_t>(bytes)) != 0)
    return std::string("cannot make the image: ") + std::strerror(errno);
  const Result made =
      shell("'" + mkfs + "' -q -F -b " + std::to_string(block) + " -m " + std::to_string(reserved) +
            " -O ^has_journal -E nodiscard '" + image + "'");
  if (made.status != 0) {
    (void)::close(imagefd);
    return "mkfs.ext4 failed: " + made.err;
  }
  int loopfd = -1;
  const std::string device = attachloop(imagefd, image, &loopfd);
  // Saved before the close below, which may change it. The loop device keeps its own hold on the
  // image, so imagefd is not needed after attaching.
  const int err = errno;
  (void)::close(imagefd);
  if (device.empty())
    return std::string("skip: no loop device for the suite: ") + std::strerror(err);
  const bool mounted =
      ::mount(device.c_str(), dir.c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr) == 0;
  const int mounterr = errno;
  (void)::close(loopfd);  // the mount holds it now, or nothing does and it detaches
  if (!mounted) return std::string("cannot mount ") + device + ": " + std::strerror(mounterr);
  return "";
}

// Waits up to 1000 times 10 ms, about ten seconds, for the image's loop devices to detach by
// themselves. After that it asks for them to be cleared but still returns false, since the release
// did not happen unaided.
bool imagereleased(const std::string& image) {
  if (!testsown(image)) return false;  // nothing of the machine's is let go
  for (int tries = 0; tries < 1000; ++tries) {
    if (loopsof(image).empty()) return true;
    struct timespec pause = {0, 10 * 1000 * 1000};
    (void)::nanosleep(&pause, nullptr);
  }
  for (const std::string& name : loopsof(image)) {
    const int fd = ::open(("/dev/" + name).c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      (void)::ioctl(fd, LOOP_CLR_FD, 0);
      (void)::close(fd);
    }
  }
  return false;
}

// Lowest byte first: le(258, 4) gives 02 01 00 00. Bytes beyond width are dropped, and width must
// not exceed 8, as a shift by 64 or more is undefined.
std::string le(std::uint64_t value, int width) {
  std::string s;
  for (int i = 0; i < width; ++i) s += static_cast<char>((value >> (8 * i)) & 0xff);
  return s;
}

std::string userbytes(const User& u, char fill) {
  // Each replacement is as long as what it replaces, so the record stays 316 bytes and later
  // offsets hold. Bytes outside the fields keep the fill.
  std::string r(316, fill);
  r.replace(192, 8, le(u.ulbytes, 8));
  r.replace(200, 8, le(u.dlbytes, 8));
  r.replace(208, 2, le(u.ulfiles, 2));
  r.replace(210, 2, le(u.dlfiles, 2));
  r.replace(252, 4, le(u.stamp, 4));
  r.replace(270, 2, le(u.auxword, 2));
  return r;
}

// Packs to 8 + 8 + 2 + 2 + 2 + 2 + 4 = 28 bytes, with the stamp last, unlike its place in the user
// record.
std::string weekbytes(const User& u, std::uint16_t reserved) {
  return le(u.ulbytes, 8) + le(u.dlbytes, 8) + le(u.ulfiles, 2) + le(u.dlfiles, 2) +
         le(u.auxword, 2) + le(reserved, 2) + le(u.stamp, 4);
}

std::string groupbytes(const std::string& name, std::uint64_t ulbytes, std::uint64_t wulbytes,
                       std::uint16_t ulfiles, std::uint16_t wulfiles, std::uint16_t num,
                       std::uint16_t nmembers) {
  std::string n = name;
  // Pads a short name with zeros and cuts a long one; a name of 32 bytes or more has no ending
  // zero. The record comes to 56 bytes.
  n.resize(32, '\0');
  return n + le(ulbytes, 8) + le(wulbytes, 8) + le(ulfiles, 2) + le(wulfiles, 2) + le(num, 2) +
         le(nmembers, 2);
}

std::string keptweekbytes(std::int32_t first, std::int32_t last, std::int32_t closed,
                          const std::vector<KeptGroup>& groups, std::uint64_t totals) {
  std::string records;
  std::uint64_t members = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const KeptGroup& k = groups[g];
    // A group's number is its position in the list, so the caller's order decides it.
    records += groupbytes(k.name, k.ulbytes, k.wulbytes, k.ulfiles, k.wulfiles,
                          static_cast<std::uint16_t>(g), k.nmembers);
    members += k.nmembers;
  }
  std::string header =
      "CLANWEEK" + le(1, 4) + le(112, 4) + le(static_cast<std::uint32_t>(first), 4) +
      le(static_cast<std::uint32_t>(last), 4) + le(static_cast<std::uint32_t>(closed), 4) +
      le(groups.size(), 4) + le(members, 8);
  // The fields so far take 40 bytes; eight totals make 104 and the eight zero bytes below 112, the
  // header length stored above. Five groups then give 112 + 5 * 56 = 392 bytes.
  for (int t = 0; t < 8; ++t) header += le(totals, 8);
  return header + std::string(8, '\0') + records;
}

std::string journalbytes(const Journal& j) {
  std::string b = "CLANJRNL" + le(1, 4) + le(j.state, 4) + le(j.dev, 8) + le(j.ino, 8) +
                  le(j.oldsize, 8) + le(j.newsize, 8) + le(j.target.size(), 4) + j.target +
                  j.content;
  // A 64-bit FNV-1a hash over the bytes built so far, appended as the last eight.
  std::uint64_t sum = 14695981039346656037ull;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Bytes 12 to 15 hold the state, after the 8-byte tag and a 4-byte field. Leaving them out
    // means journals that differ only in state carry the same sum.
    if (i >= 12 && i < 16) continue;
    // Without the cast, a byte above 0x7f could be sign-extended and flip the upper bits of the
    // sum.
    sum ^= static_cast<unsigned char>(b[i]);
    sum *= 1099511628211ull;
  }
  return b + le(sum, 8);
}

Install::Install() {
  makedirs(dir_ / "configs");
  makedirs(dir_ / "data");
  makedirs(dir_ / "users");
  config("");
}

// A record's position is its user number, matching users/<n>. A shorter list rewrites the user
// base but leaves earlier directories in place.
void Install::users(const std::vector<User>& list) {
  std::string bytes;
  for (const User& u : list) bytes += userbytes(u);
  writefile(path("data/userbase.dat"), bytes);
  // A board keeps a directory for each of its users, a membership file or not.
  for (std::size_t n = 0; n < list.size(); ++n) makedirs(path("users/" + std::to_string(n)));
}

void Install::group(int user, const std::string& firstline) {
  std::string dir = path("users/" + std::to_string(user));
  makedirs(dir);
  writefile(dir + "/group.dat", firstline);
}

// Replaces the whole configuration, so settings from an earlier call are gone.
void Install::config(const std::string& text) {
  writefile(path("configs/bx-clanrank.cfg"), text);
}

// The file is the 4-byte start day followed by 28 bytes per user: 200 users make 5604 bytes.
void Install::weekbase(std::int32_t startday, const std::vector<User>& base) {
  std::string bytes = le(static_cast<std::uint32_t>(startday), 4);
  for (const User& u : base) bytes += weekbytes(u);
  writefile(path("data/clanrank.week"), bytes);
}

std::vector<std::string> runenvironment(const std::string& root) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    // Drops inherited settings that would steer the run. FAKETIME is matched without "=", so
    // variables that merely begin with it go too.
    if (v.rfind("BRINDLEX=", 0) != 0 && v.rfind("FAKETIME", 0) != 0 &&
        v.rfind("LD_PRELOAD=", 0) != 0 && v.rfind("CLANRANK_THREADS=", 0) != 0)
      env.push_back(v);
  }
  if (!root.empty()) env.push_back("BRINDLEX=" + root);
  return env;
}

Running::Running(const std::vector<std::string>& args, const std::string& root,
                 const std::string& when, bool asnobody) {
  // The order is setpriv, env, binary, arguments. Each program replaces itself with the next, so
  // the child's pid ends up being clanrank's own.
  std::vector<std::string> argv;
  if (asnobody) {
    argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kNobody),
            "--regid=" + std::to_string(kNogroup), "--clear-groups"};
  }
  // The faketime library itself, preloaded into clanrank alone (through
  // env, so not into setpriv): the faketime wrapper names a semaphore after
  // itself and fails now and then when many start at once.
  if (!when.empty()) {
    argv.push_back("/usr/bin/env");
    for (const std::string& v : faketimeenv(when)) argv.push_back(v);
  }
  argv.push_back(CLANRANK_BIN);
  argv.insert(argv.end(), args.begin(), args.end());

  spawn(argv, runenvironment(root));
}

Running::Running(Exactly, const std::vector<std::string>& argv,
                 const std::vector<std::string>& env) {
  spawn(argv, env);
}

void Running::spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  // Its own group, to kill it whole.
  pid_ = spawnchild(argv, env, {.in = "", .out = io_ / "out", .err = io_ / "err"}, true);
}

// A child nobody waited for is killed and reaped here, before io_, which holds its output files,
// is destroyed.
Running::~Running() {
  if (pid_ > 0) {
    kill();
    (void)wait();
  }
}

void Running::kill() {
  // Only sends the signal: pid_ stays set, and wait() must still reap the child.
  if (pid_ > 0) (void)signalchild(pid_, SIGKILL, true);
}

void Running::signal(int sig) {
  if (pid_ > 0) (void)signalchild(pid_, sig, false);
}

Result Running::wait() {
  Result r;
  if (pid_ > 0) {
    r.status = waitchild(pid_).code();
    // Forgetting the pid keeps later calls from signalling a process that has reused the number. A
    // second wait() only reads the output files again.
    pid_ = -1;
  }
  r.out = readfile(io_ / "out");
  r.err = readfile(io_ / "err");
  return r;
}

Result runbinary(const std::vector<std::string>& args, const std::string& root,
                 const std::string& when, bool asnobody) {
  return Running(args, root, when, asnobody).wait();
}

// Passes the environment on whole, unlike runbinary, which filters it.
Result shell(const std::string& command) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  return Running(Running::Exactly{}, {"/bin/sh", "-c", command}, env).wait();
}

std::int32_t pinnedday = 0;
std::int32_t pinnedclock() {
  return pinnedday;
}

std::int32_t day(const std::string& date) {
  std::tm tm{};
  if (!strptime(date.c_str(), "%Y-%m-%d", &tm)) throw std::runtime_error("bad date " + date);
  // timegm reads the date as UTC midnight, so the division is exact whatever the local zone:
  // 1970-01-08 is 604800 seconds, day 7.
  return static_cast<std::int32_t>(timegm(&tm) / 86400);
}

}  // namespace testutil
