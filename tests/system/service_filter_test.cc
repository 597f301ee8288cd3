// The example service's system call filter (examples/clanrank.service, as
// seccomp_exec builds it the way systemd does) around whole runs of the real
// binary: every run must end exactly as the same run without the filter,
// with the same status and output and the same files, bytes, owners and
// modes alike. A call the filter forbids kills the run with SIGSYS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <seccomp.h>
#include <sys/klog.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "testutil.h"

namespace {

using testutil::Install;

const std::string kUnit = CLANRANK_SOURCE_DIR "/examples/clanrank.service";
using testutil::kNextMonday;

// The command line of a run under a filter: setpriv (which changes user, as
// the filter forbids) before the launcher, libfaketime after it, so that the
// filter holds for all the program runs, the end-of-week command's shell and
// programs included. `launcher` is seccomp_exec with the unit (or
// refuse_exec with what it refuses); none, a run with no filter at all. A
// run that hangs is killed after 30 s.
std::vector<std::string> filteredargv(const std::vector<std::string>& args, const std::string& when,
                                      bool asnobody, const std::vector<std::string>& launcher) {
  std::vector<std::string> argv = {"/usr/bin/timeout", "--signal=KILL", "30"};
  if (asnobody)
    argv.insert(argv.end(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  argv.insert(argv.end(), launcher.begin(), launcher.end());
  if (!when.empty()) {
    argv.push_back("/usr/bin/env");
    for (const std::string& v : testutil::faketimeenv(when)) argv.push_back(v);
  }
  argv.push_back(CLANRANK_BIN);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::vector<std::string> unitfilter(const std::string& unit) {
  return {SECCOMP_EXEC, unit, "--"};
}

// This process's environment with BRINDLEX=root, as testutil::runbinary
// gives it, and `extra`.
std::vector<std::string> runenvironment(const std::string& root,
                                        const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env = extra;
  for (const std::string& v : testutil::runenvironment(root))
    if (v.rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(v);
  // A sanitized build's leak check stops the world with ptrace, which the
  // filter rightly kills; the unit runs the release build, which has none.
  const char* given = std::getenv("ASAN_OPTIONS");
  std::string asan = given ? given : "";
  if (CLANRANK_SANITIZED) asan += ":detect_leaks=0";
  if (!asan.empty()) env.push_back("ASAN_OPTIONS=" + asan);
  return env;
}

testutil::Result filteredrun(const std::vector<std::string>& args, const std::string& root,
                             const std::string& when, bool asnobody,
                             const std::vector<std::string>& launcher = unitfilter(kUnit),
                             const std::vector<std::string>& env = {}) {
  return testutil::Running(testutil::Running::Exactly{},
                           filteredargv(args, when, asnobody, launcher), runenvironment(root, env))
      .wait();
}

// The system calls the kernel logs as killed by a seccomp filter from the
// moment this is made on ("" where the log cannot be read): what names the
// call a failing case lacks. The log is read through syslog(2), never
// through a device of the machine's /dev.
class KilledCalls {
 public:
  KilledCalls() : seen_(kernellog()) {}

  std::string names() const {
    const std::string log = kernellog();
    // What was there when this was made, up to its last line, is not news.
    std::size_t from = 0;
    std::string last = seen_;
    while (!last.empty() && last.back() == '\n') last.pop_back();
    if (const std::size_t nl = last.rfind('\n'); nl != std::string::npos) last.erase(0, nl + 1);
    if (!last.empty()) {
      const std::size_t at = log.rfind(last);
      if (at != std::string::npos) from = at + last.size();
    }
    std::string found;
    for (std::size_t end; from < log.size(); from = end + 1) {
      end = log.find('\n', from);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(from, end - from);
      const std::size_t at = line.find(" syscall=");
      if (line.find("type=1326") == std::string::npos || at == std::string::npos) continue;
      const int nr = std::atoi(line.c_str() + at + 9);
      char* name = ::seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, nr);
      found += std::string(found.empty() ? "" : ", ") + (name ? name : "?") + " (" +
               std::to_string(nr) + ")";
      std::free(name);
    }
    return found;
  }

 private:
  static std::string kernellog() {
    constexpr int kReadAll = 3, kSizeBuffer = 10;  // syslog(2)'s actions
    const int size = ::klogctl(kSizeBuffer, nullptr, 0);
    if (size <= 0) return "";
    std::string buf(static_cast<std::size_t>(size), '\0');
    const int got = ::klogctl(kReadAll, buf.data(), size);
    buf.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return buf;
  }

  std::string seen_;
};

void standard(Install& in) {
  in.users({{.ulbytes = 5000, .ulfiles = 5, .stamp = 1},
            {.ulbytes = 3000, .ulfiles = 3, .stamp = 2},
            {.ulbytes = 700, .ulfiles = 7, .stamp = 3}});
  in.weekbase(testutil::day("2026-12-21"), {{.ulbytes = 1000, .stamp = 1}});
  in.group(0, "Elite\n");
  in.group(1, "ELITE\r\n");
  in.group(2, "Solo");
}

// Reports of root's, taken over by another account: a root run keeps their
// owner and group (fchown).
// Reports of root's in another group, which only root may write: a run
// that stays root replaces them and gives the new files that group back.
void reportsofagroup(Install& in) {
  standard(in);
  for (const char* name : {"all.gfx", "all.txt", "week.gfx", "week.txt"}) {
    testutil::writefile(in.path(name), "old\n");
    ASSERT_EQ(::chown(in.path(name).c_str(), 0, testutil::kNogroup), 0);
  }
}

// A week base with a second name, so the new week's base is written in
// place (fallocate, ftruncate).
void linkedweekbase(Install& in) {
  standard(in);
  ASSERT_EQ(::link(in.path("data/clanrank.week").c_str(), in.path("data/week.keep").c_str()), 0);
}

void endofweekcommand(Install& in) {
  standard(in);
  in.config("MSGCOM 'cp %t %t.posted'\n");
}

void ownedbynobody(Install& in) {
  standard(in);
  testutil::chownall(in.root(), testutil::kNobody, testutil::kNogroup);
}

// Users for three blocks of the scan, so that its workers start (each
// takes a table of open files of its own, and may read through io_uring).
constexpr int kScanned = 3000;
void scannedbyworkers(Install& in) {
  std::vector<testutil::User> users;
  for (int n = 0; n < kScanned; ++n)
    users.push_back({.ulbytes = 1000u + static_cast<std::uint64_t>(n), .stamp = 1});
  in.users(users);
  in.weekbase(testutil::day("2026-12-21"), {});
  for (int n = 0; n < kScanned; n += 3) in.group(n, n % 2 ? "Elite\n" : "Other\r\n");
}
void scannedbynobody(Install& in) {
  scannedbyworkers(in);
  testutil::chownall(in.root(), testutil::kNobody, testutil::kNogroup);
}

uid_t ownerof(const Install& in, const std::string& rel) {
  struct stat st {};
  return ::lstat(in.path(rel).c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// What shows that a filtered run went the way its case is there for.
void wrotereports(const Install& in) {
  EXPECT_NE(in.read("all.txt").find("Elite"), std::string::npos);
}
void keptgroups(const Install& in) {
  for (const char* name : {"all.gfx", "week.txt"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(in.path(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, testutil::kNogroup) << name;
    EXPECT_NE(in.read(name).find("Elite"), std::string::npos) << name;
  }
}
void posted(const Install& in) {
  EXPECT_NE(in.read("week.txt.posted").find("Elite"), std::string::npos);
}
void wroteinplace(const Install& in) {
  EXPECT_EQ(in.read("data/week.keep"), in.read("data/clanrank.week"));
  EXPECT_EQ(in.read("data/week.keep").substr(0, 4),
            testutil::le(static_cast<std::uint32_t>(testutil::day("2026-12-28")), 4));
}
void ranasnobody(const Install& in) {
  EXPECT_EQ(ownerof(in, "all.gfx"), testutil::kNobody);
}

struct Case {
  const char* name;
  std::function<void(Install&)> setup;
  const char* when;  // faketime's clock, or "" for the real one
  bool asnobody;
  std::function<void(const Install&)> proves;
  std::vector<std::string> env = {};  // for both runs
};

const std::vector<std::string> kByUring = {"CLANRANK_THREADS=4", "CLANRANK_SCAN=uring"};
const std::vector<std::string> kOneByOne = {"CLANRANK_THREADS=4", "CLANRANK_SCAN=threads"};

const Case kCases[] = {
    {"a plain run", standard, "", false, wrotereports},
    {"reports of another group", reportsofagroup, "", false, keptgroups},
    {"the week's end with its command", endofweekcommand, kNextMonday, false, posted},
    {"a hard-linked week base at the week's end", linkedweekbase, kNextMonday, false, wroteinplace},
    {"a run as nobody at the week's end", ownedbynobody, kNextMonday, true, ranasnobody},
    {"a scan by workers through io_uring", scannedbyworkers, "", false, wrotereports, kByUring},
    {"a scan by workers one file after another", scannedbyworkers, "", false, wrotereports,
     kOneByOne},
    {"a scan by workers through io_uring as nobody", scannedbynobody, "", true, ranasnobody,
     kByUring},
};

bool systemdanalyze() {
  return testutil::shell("command -v systemd-analyze").status == 0;
}

std::vector<std::string> reportargs(const Install& in) {
  return {"-o", in.path("all"), "-w", in.path("week")};
}

TEST(ServiceFilter, RunsEndAsTheyDoUnfiltered) {
  if (!systemdanalyze()) GTEST_SKIP() << "systemd-analyze is missing: no filter groups to expand";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Install plain, filtered;
    c.setup(plain);
    c.setup(filtered);
    testutil::Result want =
        filteredrun(reportargs(plain), plain.root(), c.when, c.asnobody, {}, c.env);
    ASSERT_EQ(want.status, 0) << want.err;
    KilledCalls killed;
    testutil::Result got = filteredrun(reportargs(filtered), filtered.root(), c.when, c.asnobody,
                                       unitfilter(kUnit), c.env);
    EXPECT_EQ(got.status, want.status)
        << got.err
        << (got.status == 128 + SIGSYS ? "killed by the filter at: " + killed.names() : "");
    if (got.status != want.status) continue;
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
    // Every file and directory with its bytes, owner, group, mode and links.
    EXPECT_EQ(testutil::changes(testutil::snapshot(plain.root(), false),
                                testutil::snapshot(filtered.root(), false)),
              "");
    c.proves(filtered);
  }
}

// The filter is really there: the unit as it was before it allowed fchown
// kills a root run that keeps a report's owner.
TEST(ServiceFilter, WithoutItsFchownLineTheUnitKillsTheRun) {
  if (!systemdanalyze()) GTEST_SKIP() << "systemd-analyze is missing: no filter groups to expand";
  testutil::TempDir dir;
  std::string unit = testutil::readfile(kUnit);
  const std::string line = "SystemCallFilter=fchown fchown32\n";
  ASSERT_NE(unit.find(line), std::string::npos) << unit;
  testutil::writefile(dir / "old.service", unit.erase(unit.find(line), line.size()));
  Install in;
  reportsofagroup(in);
  KilledCalls killed;
  testutil::Result r =
      filteredrun(reportargs(in), in.root(), "", false, unitfilter(dir / "old.service"));
  EXPECT_EQ(r.status, 128 + SIGSYS) << r.err;
  std::string names = killed.names();
  if (!names.empty()) {  // the kernel's log is readable here
    EXPECT_EQ(names.rfind("fchown", 0), 0u) << names;
  }
}

// Where a container's filter refuses io_uring, unshare or openat2 with an
// error (Docker's default profile refuses io_uring_setup), the scan does
// without, silently: the same status, output and files as a run that had
// them all. Run as root on root's tree, so that the root rule's opens
// (openat2, or one step at a time without it) are the ones refused.
TEST(ServiceFilter, CallsRefusedWithAnErrorLeaveTheRunAsItWas) {
  const struct {
    const char* refused;
    int err;
    const std::vector<std::string>& env;
  } cases[] = {
      {"io_uring_setup", EPERM, kByUring},
      {"io_uring_setup", ENOSYS, kByUring},
      {"unshare", EPERM, kOneByOne},
      {"io_uring_setup,unshare,openat2", ENOSYS, kByUring},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.refused) + " refused with " + std::to_string(c.err) + ", " +
                 c.env.back());
    Install plain, refused;
    scannedbyworkers(plain);
    scannedbyworkers(refused);
    testutil::Result want = filteredrun(reportargs(plain), plain.root(), "", false, {}, c.env);
    ASSERT_EQ(want.status, 0) << want.err;
    testutil::Result got =
        filteredrun(reportargs(refused), refused.root(), "", false,
                    {REFUSE_EXEC, std::to_string(c.err), c.refused, "--"}, c.env);
    EXPECT_EQ(got.status, want.status) << got.err;
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
    for (const char* f : {"data/clanrank.dat", "all.gfx", "all.txt", "week.gfx", "week.txt"})
      EXPECT_EQ(refused.read(f), plain.read(f)) << f;
    wrotereports(refused);
  }
}

}  // namespace
