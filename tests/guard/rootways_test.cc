// What a root run must weigh beyond the plain paths of an installation that
// root owns: every directory on the way with its owner, mode bits and access
// lists, sticky or not, links followed inside the targets of links, ".."
// taken from the real directory, the files it reads and writes (not only
// their directories), directories it writes that do not exist yet, and
// directories whose owners let others write them. Each layout below lets an
// account other than root change what the run reads or writes, so the run
// may not stay root: it stops, and reaches nothing; the few that let nobody
// else must not stop it. And where the kernel or a system call filter
// refuses openat2, a run that stays root must still follow no membership
// link.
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

#include "fixtures.h"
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
  std::vector<std::string> env = {};  // more of the run's environment: "PATH=..."
  const char* when = nullptr;         // under faketime, or now
};

Layout plain(const Install& in) {
  return {in.root(), {"-o", in.path("out/all"), "-w", in.path("out/week")}};
}

// The week of the installation's base ends: its command is in the plan.
Layout weekend(const Install& in, std::vector<std::string> env = {}) {
  Layout l = plain(in);
  l.env = std::move(env);
  l.when = "2026-12-28 00:30:00";
  return l;
}

// A program of nobody's, in nobody's directory, that leaves a mark if run.
std::string nobodyprogram(const Outside& out, const std::string& name) {
  const std::string path = out.dir / ("nobody/" + name);
  testutil::writefile(path, "#!/bin/sh\ntouch " + (out.dir / "ran") + "\n");
  testutil::chmodpath(path, 0755);
  EXPECT_EQ(::chown(path.c_str(), testutil::kNobody, testutil::kNogroup), 0);
  return path;
}

testutil::Result runlaid(const Layout& l, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/env"};
  if (l.when)
    argv.insert(argv.end(), {"LD_PRELOAD=" + testutil::faketimelibrary(),
                             std::string("FAKETIME=@") + l.when, "DONT_FAKE_MONOTONIC=1"});
  argv.insert(argv.end(), l.env.begin(), l.env.end());
  argv.push_back(CLANRANK_BIN);
  argv.insert(argv.end(), args.begin(), args.end());
  return testutil::Running(testutil::Running::Exactly{}, argv, testutil::runenvironment(l.root))
      .wait();
}

struct Case {
  const char* what;
  std::function<Layout(Install&, const Outside&)> lay;
  // In --check's output, and in the run's error when it is refused; '@' is
  // the installation's root.
  const char* decision;
  bool sound = false;  // nobody else can change it: the run goes on
};

// A directory `rel` below the outside one, made with `mode` for `uid`.
std::string madedir(const Outside& out, const std::string& rel, mode_t mode, uid_t uid = 0) {
  const std::string path = out.dir / rel;
  testutil::makedirs(path);
  testutil::chmodpath(path, mode);
  EXPECT_EQ(::chown(path.c_str(), uid, uid), 0);
  return path;
}

void setfacl(const std::string& args, const std::string& path) {
  const testutil::Result r = testutil::shell("setfacl " + args + " '" + path + "'");
  EXPECT_EQ(r.status, 0) << r.err;
}

// The all-time reports in `dir`, the weekly ones in out/.
Layout reportsin(const Install& in, const std::string& dir) {
  Layout l = plain(in);
  l.args[1] = dir + "/all";
  return l;
}

// An installation of nobody's, which a root run acts on as nobody.
Layout nobodys(Install& in) {
  testutil::chownall(in.root(), testutil::kNobody, testutil::kNogroup);
  return plain(in);
}

constexpr const char* kStaysRoot = "identity: stays root";
constexpr const char* kActsAsNobody =
    "identity: started as root; acts as nobody (uid 65534), the owner of data/";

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
    // The walk: every directory on the way, with its owner, mode bits and
    // access lists (any entry beyond the three base ones, write or not),
    // sticky or not; every link met; ".." taken from the real directory.
    {"the installation's directory writable by its group",
     [](Install& in, const Outside&) {
       testutil::chmodpath(in.root(), 0775);
       return plain(in);
     },
     "Can't run as root: @ is writable by its group (chmod g-w @; or give @/data to the "
     "board's account)"},
    {"a directory above the reports that another account owns",
     [](Install& in, const Outside& out) {
       madedir(out, "theirs", 0755, kOther);
       return reportsin(in, madedir(out, "theirs/reports", 0755));
     },
     "/theirs belongs to uid 54321"},
    {"a directory above the reports writable by its group",
     [](Install& in, const Outside& out) {
       madedir(out, "grouped", 0775);
       return reportsin(in, madedir(out, "grouped/reports", 0755));
     },
     "/grouped is writable by its group"},
    {"a directory above the reports with an ACL entry that does not write",
     [](Install& in, const Outside& out) {
       setfacl("-m u:54321:r-x", madedir(out, "listed", 0755));
       return reportsin(in, madedir(out, "listed/reports", 0755));
     },
     "/listed has an access list (ACL) beyond its mode bits"},
    {"the report directory with an ACL entry whose write the mask takes away",
     [](Install& in, const Outside& out) {
       const std::string dir = madedir(out, "masked", 0755);
       setfacl("-m u:54321:rwx,m::r-x", dir);
       return reportsin(in, dir);
     },
     "/masked has an access list (ACL) beyond its mode bits"},
    {"the report directory with a default ACL, which new files inherit",
     [](Install& in, const Outside& out) {
       const std::string dir = madedir(out, "inherits", 0755);
       setfacl("-d -m u:54321:rwx", dir);
       return reportsin(in, dir);
     },
     "/inherits has an access list (ACL) beyond its mode bits"},
    {"the configuration with an ACL entry that only reads",
     [](Install& in, const Outside&) {
       setfacl("-m u:54321:r--", in.path("configs/bx-clanrank.cfg"));
       return plain(in);
     },
     "@/configs/bx-clanrank.cfg has an access list (ACL) beyond its mode bits"},
    {"a sticky directory open to all on the way, the entry taken from it root's",
     [](Install& in, const Outside& out) {
       return reportsin(in, madedir(out, "sticky/roots", 0755));
     },
     kStaysRoot, true},
    {"a sticky directory its group may write on the way, the entry root's",
     [](Install& in, const Outside& out) {
       madedir(out, "groupsticky", 01775);
       return reportsin(in, madedir(out, "groupsticky/roots", 0755));
     },
     kStaysRoot, true},
    {"a sticky directory open to all on the way, of another account's, the entry root's",
     [](Install& in, const Outside& out) {
       madedir(out, "theirsticky", 01777, kOther);
       return reportsin(in, madedir(out, "theirsticky/roots", 0755));
     },
     "/theirsticky belongs to uid 54321"},
    {"a sticky directory on the way, the entry taken from it another account's",
     [](Install& in, const Outside& out) {
       return reportsin(in, madedir(out, "sticky/theirs", 0755, kOther));
     },
     "/sticky/theirs belongs to uid 54321"},
    {"a directory open to all on the way, not sticky, the entry root's",
     [](Install& in, const Outside& out) {
       madedir(out, "open", 0777);
       return reportsin(in, madedir(out, "open/roots", 0755));
     },
     "/open is writable by others"},
    {"reports of root's in a sticky directory open to all, where their new files are made",
     [](Install& in, const Outside& out) {
       for (const char* name : {"sticky/all.gfx", "sticky/all.txt"})
         testutil::writefile(out.dir / name, "root's\n");
       return reportsin(in, out.dir / "sticky");
     },
     "/sticky is writable by others"},
    {"a report that is a link of another account's, in root's report directory",
     [](Install& in, const Outside&) {
       testutil::writefile(in.path("out/real.gfx"), "root's\n");
       EXPECT_EQ(::symlink("real.gfx", in.path("out/all.gfx").c_str()), 0);
       EXPECT_EQ(::lchown(in.path("out/all.gfx").c_str(), kOther, kOther), 0);
       return plain(in);
     },
     "@/out/all.gfx belongs to uid 54321"},
    {"a report that is a link of root's to a report of root's",
     [](Install& in, const Outside&) {
       testutil::writefile(in.path("out/real.gfx"), "root's\n");
       EXPECT_EQ(::symlink("real.gfx", in.path("out/all.gfx").c_str()), 0);
       return plain(in);
     },
     kStaysRoot, true},
    // What ".." leaves is no way in where its owner cannot move it: the
    // kernel takes ".." from the directory's real parent.
    {"the installation named through \"..\" out of another account's directory",
     [](Install& in, const Outside& out) {
       madedir(out, "theirs", 0755, kOther);
       Layout l = plain(in);
       l.root = (out.dir / "theirs/../..") + in.root().substr(in.root().rfind('/'));
       return l;
     },
     kStaysRoot, true},
    // In a sticky directory that account may rename its entry, and put a
    // link there that ".." leaves by to anywhere.
    {"the installation named through \"..\" out of another account's directory in a sticky one",
     [](Install& in, const Outside& out) {
       madedir(out, "sticky/theirs", 0755, kOther);
       Layout l = plain(in);
       l.root = (out.dir / "sticky/theirs/../../..") + in.root().substr(in.root().rfind('/'));
       return l;
     },
     "/sticky/theirs belongs to uid 54321"},
    {"a report named through \"..\" after a link of root's into a sticky directory",
     [](Install& in, const Outside& out) {
       const std::string inner = madedir(out, "sticky/inner", 0755);
       EXPECT_EQ(::symlink(inner.c_str(), in.path("out/up").c_str()), 0);
       return reportsin(in, in.path("out/up/.."));
     },
     "/sticky/all.gfx would be made in a directory others may write"},
    // A root run on an installation of another account's: the way to its
    // data/ must be root's or that account's.
    {"nobody's installation in a directory of nobody's",
     [](Install& in, const Outside&) { return nobodys(in); }, kActsAsNobody, true},
    {"nobody's installation, its directory another account's",
     [](Install& in, const Outside&) {
       Layout l = nobodys(in);
       EXPECT_EQ(::chown(in.root().c_str(), kOther, kOther), 0);
       return l;
     },
     "Can't act as nobody (uid 65534), the owner of @/data: @ belongs to uid 54321"},
    {"nobody's installation, its directory writable by its group",
     [](Install& in, const Outside&) {
       Layout l = nobodys(in);
       testutil::chmodpath(in.root(), 0775);
       return l;
     },
     "Can't act as nobody (uid 65534), the owner of @/data: @ is writable by its group"},
    // What the end-of-week command executes, at a week's end.
    {"the command's program is nobody's",
     [](Install& in, const Outside& out) {
       in.config("MSGCOM '" + nobodyprogram(out, "post") + " %t'\n");
       return weekend(in);
     },
     "belongs to nobody"},
    {"the command's program is root's, in a directory nobody may write",
     [](Install& in, const Outside& out) {
       const std::string post = out.dir / "open/post";
       testutil::makedirs(out.dir / "open");
       testutil::writefile(post, "#!/bin/sh\ntrue\n");
       testutil::chmodpath(post, 0755);
       testutil::chmodpath(out.dir / "open", 0777);
       in.config("MSGCOM 'echo %t | " + post + "'\n");
       return weekend(in);
     },
     "/open is writable by others"},
    {"a directory of PATH searched before the program, that others may write",
     [](Install& in, const Outside& out) {
       in.config("MSGCOM 'true; cat %t'\n");
       return weekend(in, {"PATH=" + (out.dir / "sticky") + ":/usr/bin:/bin"});
     },
     "/sticky is writable by others"},
    {"a script of root's whose interpreter is nobody's",
     [](Install& in, const Outside& out) {
       const std::string post = in.path("post");
       testutil::writefile(post, "#!" + nobodyprogram(out, "interp") + "\n");
       testutil::chmodpath(post, 0755);
       in.config("MSGCOM '" + post + "'\n");
       return weekend(in);
     },
     "/nobody belongs to nobody"},
    {"a command word whose program cannot be told",
     [](Install& in, const Outside&) {
       in.config("MSGCOM '$POSTER %t'\n");
       return weekend(in);
     },
     "Can't run the end-of-week command as root: it runs $POSTER, a variable,"},
    {"a program that runs another",
     [](Install& in, const Outside& out) {
       in.config("MSGCOM 'nice " + nobodyprogram(out, "post") + "'\n");
       return weekend(in);
     },
     "it runs nice, a program that runs another program,"},
    // The program the shell executes is the one it finds when it gets
    // there, which the command itself can move: a cd, a PATH it sets, a
    // first match the shell cannot execute and so goes past, a program not
    // there yet that nobody may put there while the run writes.
    {"a cd into nobody's directory, then a program by a relative name",
     [](Install& in, const Outside& out) {
       testutil::writefile(in.path("post"), "#!/bin/sh\ntrue\n");
       testutil::chmodpath(in.path("post"), 0755);
       nobodyprogram(out, "post");
       in.config("MSGCOM 'cd " + (out.dir / "nobody") + " && ./post %t'\n");
       return weekend(in);
     },
     "Can't run "},
    {"PATH set for the command word alone",
     [](Install& in, const Outside& out) {
       nobodyprogram(out, "post");
       in.config("MSGCOM 'PATH=" + (out.dir / "nobody") + ":/usr/bin:/bin post %t'\n");
       return weekend(in);
     },
     "Can't run "},
    {"PATH exported by a command before the program's",
     [](Install& in, const Outside& out) {
       nobodyprogram(out, "post");
       in.config("MSGCOM 'export PATH=" + (out.dir / "nobody") + ":/usr/bin:/bin; post %t'\n");
       return weekend(in);
     },
     "Can't run "},
    {"the first file of the name on PATH not executable, nobody's program further on",
     [](Install& in, const Outside& out) {
       const std::string first = madedir(out, "first", 0755);
       testutil::writefile(first + "/post", "#!/bin/sh\ntrue\n");
       testutil::chmodpath(first + "/post", 0644);
       nobodyprogram(out, "post");
       in.config("MSGCOM 'post %t'\n");
       return weekend(in, {"PATH=" + first + ":" + (out.dir / "nobody") + ":/usr/bin:/bin"});
     },
     "Can't run "},
    {"a program named by a pattern the shell expands, in nobody's directory",
     [](Install& in, const Outside& out) {
       nobodyprogram(out, "post");
       in.config("MSGCOM '" + (out.dir / "nobody/pos?") + " %t'\n");
       return weekend(in);
     },
     "pos?, a pattern the shell expands"},
    {"a program named by its path in nobody's directory, not there yet",
     [](Install& in, const Outside& out) {
       in.config("MSGCOM '" + (out.dir / "nobody/later") + " %t'\n");
       return weekend(in);
     },
     "/nobody belongs to nobody"},
    // The kept weeks in data/weeks/.
    {"the week's kept file a link of nobody's to a file of root's",
     [](Install& in, const Outside& out) {
       testutil::makedirs(in.path("data/weeks"));
       const std::string kept = in.path("data/weeks/2026-12-21");
       EXPECT_EQ(::symlink((out.dir / "victim").c_str(), kept.c_str()), 0);
       EXPECT_EQ(::lchown(kept.c_str(), testutil::kNobody, testutil::kNogroup), 0);
       return weekend(in);
     },
     "/data/weeks/2026-12-21 belongs to nobody (uid 65534) (chown -R root "},
    {"an entry of data/weeks/ a link into nobody's directory: that directory is the fix",
     [](Install& in, const Outside& out) {
       testutil::makedirs(in.path("data/weeks"));
       testutil::makedirs(out.dir / "nobody");
       testutil::writefile(out.dir / "nobody/notes", "");
       testutil::chownall(out.dir / "nobody", testutil::kNobody, testutil::kNogroup);
       EXPECT_EQ(::symlink((out.dir / "nobody/notes").c_str(), in.path("data/weeks/notes").c_str()),
                 0);
       return weekend(in);
     },
     "/nobody belongs to nobody (uid 65534) (chown root "},
    {"data/weeks/ nobody's, its entries too",
     [](Install& in, const Outside&) {
       testutil::makedirs(in.path("data/weeks"));
       const std::int32_t first = testutil::day("2026-12-14");
       const std::string kept = in.path("data/weeks/2026-12-14");
       testutil::writefile(kept, testutil::keptweekbytes(first, first + 6, first + 7, {}));
       testutil::chownall(in.path("data/weeks"), testutil::kNobody, testutil::kNogroup);
       return weekend(in);
     },
     "/data/weeks belongs to nobody (uid 65534) (chown -R root "},
    {"a kept week anyone may write, read for --json",
     [](Install& in, const Outside&) {
       testutil::makedirs(in.path("data/weeks"));
       const std::int32_t first = testutil::day("2026-12-14");
       const std::string kept = in.path("data/weeks/2026-12-14");
       testutil::writefile(kept, testutil::keptweekbytes(first, first + 6, first + 7, {}));
       testutil::chmodpath(kept, 0666);
       Layout l = plain(in);
       l.args.insert(l.args.end(), {"--json", in.path("out/r.json")});
       return l;
     },
     "/data/weeks/2026-12-14 is writable by others (chmod -R o-w "},
};

// Each layout lets another account change what a root run uses, and the
// run refuses, --check first, having touched nothing; or lets nobody else,
// and the run goes on.
TEST(RootWays, WhatOthersCouldChangeIsRefused) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Outside out;
    Install in;
    in.users({{.ulbytes = 5, .stamp = 1}});
    in.weekbase(testutil::day("2026-12-21"), {{.stamp = 1}});
    in.config("MSGCOM 'true'\n");
    testutil::makedirs(in.path("out"));
    testutil::chmodpath(in.root(), 0755);
    const Layout l = c.lay(in, out);
    const std::string decision = testutil::withroot(c.decision, in.root());

    std::vector<std::string> check = {"--check"};
    check.insert(check.end(), l.args.begin(), l.args.end());
    testutil::Result r = runlaid(l, check);
    EXPECT_EQ(r.status, c.sound ? 0 : 1) << r.out;
    EXPECT_NE((r.out + r.err).find(decision), std::string::npos) << r.out << r.err;
    const std::string table = in.read("data/clanrank.dat");
    r = runlaid(l, l.args);
    EXPECT_EQ(testutil::readfile(out.dir / "victim"), "victim bytes") << r.err;
    EXPECT_FALSE(testutil::exists(out.dir / "ran"));
    if (c.sound) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(testutil::exists(l.args[1] + ".txt")) << l.args[1];
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(decision), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
    EXPECT_EQ(in.read("data/clanrank.dat"), table) << "written before the refusal";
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
    ASSERT_TRUE(testutil::removetree(in.path("users/2")).ok());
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

namespace {

// Makes `depth` directories of `name` below `dir`, each in the last, by
// descriptor (their path grows past what one system call takes); returns
// the deepest, open.
int deepdirs(const std::string& dir, const std::string& name, int depth) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < depth && fd >= 0; ++i) {
    if (::mkdirat(fd, name.c_str(), 0755) != 0) return -1;
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

}  // namespace

// What the walk cannot see it cannot vouch for: a path it cannot follow to
// its end is a breach, even where the kernel follows it. Here root's group
// table is a link into directories of root's so deep that their path is
// longer than a system call takes, and another account's link waits at the
// end; and a chain of more links than any walk follows.
TEST(RootWays, WhatTheWalkCannotFollowIsABreach) {
  const std::string name(254, 'd');  // 16 of them and "x" fill a link's target
  struct {
    const char* what;
    int depth;  // of the directories; 0: a chain of links instead
    const char* decision;
  } cases[] = {
      {"deeper than a path", 16, "cannot be followed (File name too long)"},
      {"more links than followed", 0, "cannot be followed (Too many levels of symbolic links)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outside out;
    Install in;
    in.users({{.ulbytes = 5, .stamp = 1}});
    testutil::makedirs(in.path("out"));
    testutil::chmodpath(in.root(), 0755);
    const std::string table = in.path("data/clanrank.dat");
    if (c.depth > 0) {
      const int deepest = deepdirs(in.path("data"), name, c.depth);
      ASSERT_GE(deepest, 0);
      ASSERT_EQ(::symlinkat((out.dir / "victim").c_str(), deepest, "x"), 0);
      ASSERT_EQ(::fchownat(deepest, "x", kOther, kOther, AT_SYMLINK_NOFOLLOW), 0);
      ::close(deepest);
      std::string target;
      for (int i = 0; i < c.depth; ++i) target += name + "/";
      ASSERT_EQ(::symlink((target + "x").c_str(), table.c_str()), 0);
    } else {
      std::string next = out.dir / "victim";
      for (int i = 0; i < 45; ++i) {
        const std::string link = in.path("data/l" + std::to_string(i));
        ASSERT_EQ(::symlink(next.c_str(), link.c_str()), 0);
        next = link;
      }
      ASSERT_EQ(::symlink(next.c_str(), table.c_str()), 0);
    }
    const Layout l = plain(in);
    std::vector<std::string> check = {"--check"};
    check.insert(check.end(), l.args.begin(), l.args.end());
    testutil::Result r = runlaid(l, check);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.decision), std::string::npos) << r.out;
    r = runlaid(l, l.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.decision), std::string::npos) << r.err;
    EXPECT_EQ(testutil::readfile(out.dir / "victim"), "victim bytes");
  }
}
