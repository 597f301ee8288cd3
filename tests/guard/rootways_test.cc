// What a root run must weigh beyond the plain paths of an installation that
// root owns: links followed inside the targets of links, the files it reads
// and writes (not only their directories), directories it writes that do
// not exist yet, and directories whose owners let others write them. Each
// layout below lets an account other than root change what the run reads
// or writes, so the run may not stay root: it stops, and reaches nothing. And where the kernel or a
// system call filter refuses openat2, a run that stays root must still follow no membership link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::Install;

constexpr uid_t kOther = 54321;  // an account the user database does not know

// Beside the installation: a directory of nobody's, a sticky directory open
// to all, and a file of root's that no run may touch.
struct Outside {
  testutil::TempDir dir;
  Outside() {
    testutil::chmodpath(dir.path(), 0755);
    testutil::makedirs(dir / "nobody");
    testutil::chownall(dir / "nobody", testutil::kNobody, testutil::kNogroup);
    testutil::makedirs(dir / "sticky");
    testutil::chmodpath(dir / "sticky", 01777);
    testutil::writefile(dir / "victim", "victim bytes");
    testutil::chmodpath(dir / "victim", 0600);
  }
  // A link of nobody's at `name` in nobody's directory.
  void nobodylink(const std::string& name, const std::string& target) const {
    ASSERT_EQ(::symlink(target.c_str(), (dir / ("nobody/" + name)).c_str()), 0);
    ASSERT_EQ(::lchown((dir / ("nobody/" + name)).c_str(), testutil::kNobody, testutil::kNogroup),
              0);
  }
};

struct Layout {
  std::string root;  // BRINDLEX
  std::vector<std::string> args;
};

Layout plain(const Install& in) {
  return {in.root(), {"-o", in.path("out/all"), "-w", in.path("out/week")}};
}

struct Case {
  const char* what;
  std::function<Layout(Install&, const Outside&)> lay;
  const char* decision;  // in --check's output, or in the run's error
};

const Case kCases[] = {
    {"the installation reached through a link of nobody's",
     [](Install& in, const Outside& out) {
       out.nobodylink("current", in.root());
       EXPECT_EQ(::symlink((out.dir / "nobody/current").c_str(), (out.dir / "srv").c_str()), 0);
       Layout l = plain(in);
       l.root = out.dir / "srv";
       return l;
     },
     "Can't run as root: "},
    {"a report that links into nobody's directory",
     [](Install& in, const Outside& out) {
       out.nobodylink("all.gfx", out.dir / "victim");
       EXPECT_EQ(::symlink((out.dir / "nobody/all.gfx").c_str(), in.path("out/all.gfx").c_str()),
                 0);
       return plain(in);
     },
     "Can't run as root: "},
    {"the group table links into nobody's directory",
     [](Install& in, const Outside& out) {
       out.nobodylink("table", out.dir / "victim");
       EXPECT_EQ(
           ::symlink((out.dir / "nobody/table").c_str(), in.path("data/clanrank.dat").c_str()), 0);
       return plain(in);
     },
     "Can't run as root: "},
    {"a report directory anyone may still make",
     [](Install& in, const Outside& out) {
       Layout l = plain(in);
       l.args[1] = out.dir / "sticky/reports/all";
       return l;
     },
     "Can't run as root: "},
    {"users/ of another account that everyone may write",
     [](Install& in, const Outside&) {
       testutil::chownall(in.path("users"), kOther, kOther);
       testutil::chmodpath(in.path("users"), 0777);
       return plain(in);
     },
     "Can't run as root: "},
};

TEST(RootWays, OthersWhoCouldChangeWhatTheRunUses) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Outside out;
    Install in;
    in.users({{.ulbytes = 5, .stamp = 1}});
    in.config("MSGCOM 'true'\n");
    testutil::makedirs(in.path("out"));
    testutil::chmodpath(in.root(), 0755);
    const Layout l = c.lay(in, out);

    std::vector<std::string> check = {"--check"};
    check.insert(check.end(), l.args.begin(), l.args.end());
    testutil::Result r = testutil::runbinary(check, l.root);
    EXPECT_NE((r.out + r.err).find(c.decision), std::string::npos) << r.out << r.err;
    r = testutil::runbinary(l.args, l.root);
    EXPECT_EQ(testutil::readfile(out.dir / "victim"), "victim bytes") << r.err;
  }
}

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kArch = 0;
#endif

// Makes openat2 fail with `errnum` in this process and what it starts, as
// an older kernel (ENOSYS) or a container's system call filter (EPERM) has
// it. False when the filter could not be installed.
bool refuseopenat2(int errnum) {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(errnum) & 0xffff)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs the binary with BRINDLEX=root in a child that first refuses openat2
// with `errnum` (0: no filter); standard output goes to `out`.
int runrefused(int errnum, const std::vector<std::string>& args, const std::string& root,
               const std::string& out) {
  pid_t pid = testutil::forkchild();
  if (pid == 0) {
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) != 1 || ::setenv("BRINDLEX", root.c_str(), 1) != 0) ::_exit(120);
    if (errnum != 0 && !refuseopenat2(errnum)) ::_exit(121);
    std::vector<char*> argv = {const_cast<char*>(CLANRANK_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(CLANRANK_BIN, argv.data());
    ::_exit(122);
  }
  const int code = testutil::waitchild(pid).code();
  return code >= 128 ? -1 : code;
}

// Without openat2, a run that stays root still follows no link among the
// membership files, and finds and counts them as it does with it.
TEST(RootWays, MembershipFilesWithoutOpenat2) {
  if (kArch == 0) GTEST_SKIP() << "no system call filter written for this machine";
  std::string expected;
  for (int errnum : {0, ENOSYS, EPERM}) {
    SCOPED_TRACE(errnum);
    Outside out;
    testutil::writefile(out.dir / "group", "Linked\n");
    Install in;
    in.users({{.ulbytes = 5, .stamp = 1}, {.ulbytes = 7, .stamp = 2}, {.ulbytes = 9, .stamp = 3}});
    in.group(0, "Plain\n");
    testutil::makedirs(in.path("users/1"));
    ASSERT_EQ(::symlink((out.dir / "group").c_str(), in.path("users/1/group.dat").c_str()), 0);
    testutil::makedirs(out.dir / "elsewhere");
    testutil::writefile(out.dir / "elsewhere/group.dat", "Linked\n");
    ASSERT_EQ(::symlink((out.dir / "elsewhere").c_str(), in.path("users/2").c_str()), 0);

    ASSERT_EQ(runrefused(errnum, {"--check", "-o", in.path("all")}, in.root(), in.path("check")),
              0);
    ASSERT_EQ(runrefused(errnum, {"-o", in.path("all")}, in.root(), in.path("run")), 0);
    EXPECT_EQ(in.read("data/clanrank.dat"), testutil::groupbytes("Plain", 5, 0, 0, 0, 0, 1));
    const std::string check = in.read("check");
    const std::size_t at = check.find("membership files: ");
    const std::string line = check.substr(at, check.find('\n', at) - at);
    if (errnum == 0) expected = line;
    EXPECT_EQ(line, expected);
  }
}

}  // namespace
