// The rule for a root run, attacked as another local account would attack
// it. Each layout gives an account other than root a way to write data/,
// the configuration or a report directory: an ACL entry for the account or
// its group, a group write bit (the account's primary group, or a group
// that lists it), a directory open to all, a sticky directory shared with
// all. The account then plants what it can (a link to a canary of root's,
// or an end-of-week command that records who runs it), and the run must
// refuse, naming the path, having touched nothing. On an installation
// another account owns, the command runs as that account alone: all of
// real, effective and saved ids, in the installation's directory, with no
// terminal of root's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "fixtures.h"
#include "testutil.h"

namespace {

using testutil::Install;

constexpr uid_t kAttacker = 54321;
using testutil::kNextMonday;

// Runs `command` through the shell as `uid` with group `gid` and, when
// `group` is set, that one supplementary group: the other account at work.
bool as(uid_t uid, gid_t gid, const std::string& command, gid_t group = 0) {
  testutil::TempDir scripts;
  testutil::chmodpath(scripts.path(), 0755);
  testutil::writefile(scripts / "plant", command + "\n");
  std::string cmd = "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(gid) +
                    (group ? " --groups=" + std::to_string(group) : " --clear-groups") + " sh " +
                    (scripts / "plant");
  return testutil::shell(cmd).status == 0;
}

// What the end-of-week command records of itself: its ids, its working
// directory, which of its standard streams are a terminal; then the ids and
// groups of the run that started it.
std::string recorder(const std::string& file, const std::string& more = "") {
  return "MSGCOM 'grep -E \"^(Uid|Gid)\" /proc/self/status >" + file + "; pwd >>" + file +
         "; for fd in 0 1 2; do [ -t $fd ] && echo tty$fd >>" + file +
         "; done; grep -E \"^(Uid|Gid|Groups)\" /proc/$PPID/status >>" + file + "; true" + more +
         "'\n";
}

struct Attack {
  const char* what;
  // Opens `target` to the attacker; returns the shell prefix that is the
  // attacker (uid, gid, supplementary group).
  std::function<void(const std::string& target)> open;
  uid_t uid;
  gid_t gid;
  gid_t group;
};

void setfacl(const std::string& spec, const std::string& path) {
  const testutil::Result r = testutil::shell("setfacl -m " + spec + " '" + path + "'");
  ASSERT_EQ(r.status, 0) << r.err;
}

const Attack kAttacks[] = {
    {"an ACL entry for the account",
     [](const std::string& t) { setfacl("u:" + std::to_string(kAttacker) + ":rwx", t); }, kAttacker,
     kAttacker, 0},
    {"an ACL entry for its group",
     [](const std::string& t) { setfacl("g:" + std::to_string(kAttacker) + ":rwx", t); },
     kAttacker + 1, kAttacker + 1, kAttacker},
    {"root's group, the account's primary group",
     [](const std::string& t) { testutil::chmodpath(t, 0775); }, kAttacker, 0, 0},
    {"a group that lists the account",
     [](const std::string& t) {
       ASSERT_EQ(::chown(t.c_str(), 0, kAttacker), 0);
       testutil::chmodpath(t, 0775);
     },
     kAttacker + 1, kAttacker + 1, kAttacker},
    {"open to all", [](const std::string& t) { testutil::chmodpath(t, 0777); }, kAttacker,
     kAttacker, 0},
    {"sticky and open to all", [](const std::string& t) { testutil::chmodpath(t, 01777); },
     kAttacker, kAttacker, 0},
};

// Where the attacker gets in, and what it plants there.
struct Target {
  const char* what;
  const char* path;  // opened to the attacker
  bool file;         // a file: write bits only, and the plant is a command
  // The attacker's plant, as a shell command run in the installation.
  std::string (*plant)(const Install& in, const std::string& canary);
};

const Target kTargets[] = {
    {"data/", "data", false,
     [](const Install& in, const std::string& canary) {
       return "ln -s " + canary + " " + in.path("data/clanrank.dat");
     }},
    {"the configuration", "configs/bx-clanrank.cfg", true,
     [](const Install& in, const std::string&) {
       return "cat >>" + in.path("configs/bx-clanrank.cfg") + " <<'EOF'\n" +
              recorder(in.path("ran")) + "EOF";
     }},
    {"a report directory", "display", false,
     [](const Install& in, const std::string& canary) {
       return "ln -s " + canary + " " + in.path("display/groups.gfx");
     }},
};

// A root installation whose week has ended, so a command would run.
void rootinstall(Install& in) {
  in.users({{.ulbytes = 9, .stamp = 1}});
  in.weekbase(testutil::day("2026-12-21"), {{.stamp = 1}});
  in.group(0, "Elite\n");
  in.config("");
  testutil::makedirs(in.path("display"));
  testutil::chmodpath(in.root(), 0755);
  (void)::unlink(in.path("data/clanrank.dat").c_str());
}

std::vector<std::string> reports(const Install& in) {
  return {"-o", in.path("display/groups"), "-w", in.path("display/week")};
}

TEST(RootRule, NoOtherAccountCanSteerARootRun) {
  for (const Target& t : kTargets) {
    for (const Attack& a : kAttacks) {
      if (t.file && std::string(a.what).rfind("sticky", 0) == 0) continue;  // no such file mode
      SCOPED_TRACE(std::string(a.what) + " on " + t.what);
      testutil::TempDir vault;
      testutil::chmodpath(vault.path(), 0700);
      const std::string canary = vault / "canary";
      testutil::writefile(canary, "canary");
      Install in;
      rootinstall(in);
      a.open(in.path(t.path));
      if (t.file) testutil::chmodpath(in.path("configs"), 0755);
      ASSERT_TRUE(as(a.uid, a.gid, t.plant(in, canary), a.group)) << "the plant failed";

      testutil::Result check =
          testutil::runbinary({"--check", "-o", in.path("display/groups")}, in.root(), kNextMonday);
      EXPECT_EQ(check.status, 1);
      EXPECT_NE(check.out.find("identity: Can't run as root: "), std::string::npos) << check.out;
      EXPECT_NE(check.out.find("check: a run would fail"), std::string::npos) << check.out;

      testutil::Result r = testutil::runbinary(reports(in), in.root(), kNextMonday);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err.rfind("clanrank: Can't run as root: " + in.path(t.path), 0), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
      EXPECT_EQ(testutil::readfile(canary), "canary");
      EXPECT_FALSE(testutil::exists(in.path("ran")));
      EXPECT_FALSE(testutil::exists(in.path("display/week.gfx")));
    }
  }
}

// A link of another account's in a sticky directory on the way to the
// installation: the account could point it elsewhere.
TEST(RootRule, AnotherAccountsLinkInAStickyDirectoryOnTheWay) {
  testutil::TempDir shared;
  testutil::chmodpath(shared.path(), 01777);
  Install in;
  rootinstall(in);
  const std::string link = shared / "bbs";
  ASSERT_EQ(::symlink(in.root().c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), kAttacker, kAttacker), 0);
  testutil::Result r = testutil::runbinary(reports(in), link);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("clanrank: Can't run as root: " + link + " belongs to uid 54321", 0), 0u)
      << r.err;
}

// Whether the run `pid` holds data/ open, as it does only once it waits for
// the lock (or holds it): looked at for up to ten seconds.
bool waitsforlock(pid_t pid, const std::string& datadir) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (int tries = 0; tries < 1000; ++tries) {
    for (const std::string& fd : testutil::listdir(fds)) {
      char target[4096];
      const ssize_t n = ::readlink((fds + "/" + fd).c_str(), target, sizeof target);
      if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == datadir) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Decided under the lock: what changes its owner while the run waits for
// it is seen, and nothing is written. A report directory given to another
// account, who plants a link there; data/ given to another account or, on
// an installation of nobody's, to root, which would choose another
// identity than the one the run took.
TEST(RootRule, OwnershipChangedDuringTheLockWait) {
  struct Case {
    const char* what;
    uid_t owner;        // of the installation
    const char* given;  // what changes its owner
    uid_t to;
    const char* said;  // the start of the run's one line; '@' the root
  } cases[] = {
      {"root's report directory given to another account", 0, "display", kAttacker,
       "clanrank: Can't run as root: @/display belongs to uid 54321 (chown root @/display"},
      {"root's data/ given to another account", 0, "data", kAttacker,
       "clanrank: @/data changed its owner while the run waited for it: Operation not permitted"},
      {"nobody's data/ given to another account", testutil::kNobody, "data", kAttacker,
       "clanrank: @/data changed its owner while the run waited for it: Operation not permitted"},
      {"nobody's data/ given to root", testutil::kNobody, "data", 0,
       "clanrank: @/data changed its owner while the run waited for it: Operation not permitted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir vault;
    testutil::chmodpath(vault.path(), 0700);
    testutil::writefile(vault / "canary", "canary");
    Install in;
    rootinstall(in);
    if (c.owner != 0) testutil::chownall(in.root(), c.owner, c.owner);
    int held = ::open(in.path("data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    testutil::Running run(reports(in), in.root());
    EXPECT_TRUE(waitsforlock(run.pid(), in.path("data")));
    ASSERT_EQ(::chown(in.path(c.given).c_str(), c.to, c.to), 0);
    if (c.to == kAttacker && std::string(c.given) == "display") {
      ASSERT_TRUE(as(kAttacker, kAttacker,
                     "ln -s " + (vault / "canary") + " " + in.path("display/groups.gfx")));
    }
    ::close(held);
    testutil::Result r = run.wait();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(testutil::withroot(c.said, in.root()), 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
    EXPECT_EQ(testutil::readfile(vault / "canary"), "canary");
    EXPECT_FALSE(testutil::exists(in.path("display/week.gfx")));
    EXPECT_FALSE(testutil::exists(in.path("data/clanrank.dat")));
  }
}

// A working directory deeper than PATH_MAX cannot be told: a relative
// report path is refused rather than resolved against a guess.
TEST(RootRule, WorkingDirectoryThatCannotBeTold) {
  Install in;
  rootinstall(in);
  testutil::TempDir deep;
  const std::string name(200, 'd');
  pid_t pid = testutil::forkchild();
  if (pid == 0) {
    if (::chdir(deep.path().c_str()) != 0) ::_exit(90);
    for (int i = 0; i < 25; ++i)
      if (::mkdir(name.c_str(), 0755) != 0 || ::chdir(name.c_str()) != 0) ::_exit(91);
    int err = ::open((in.path("stderr")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    ::setenv("BRINDLEX", in.root().c_str(), 1);
    ::execl(CLANRANK_BIN, "clanrank", "-o", "../display/groups", static_cast<char*>(nullptr));
    ::_exit(92);
  }
  EXPECT_EQ(testutil::waitchild(pid).code(), 1);
  EXPECT_EQ(in.read("stderr"),
            "clanrank: Can't tell the working directory, which a relative path needs: File name "
            "too long\n");
  EXPECT_FALSE(testutil::exists(in.path("display/groups.gfx")));
}

// Runs the binary as root at a terminal of its own (a pty the test holds)
// at the week's end, with `typed` typed ahead into it; what the terminal
// showed, and in *code the run's exit status.
std::string atterminal(const Install& in, const std::vector<std::string>& args,
                       const std::string& typed, int* code) {
  int master = -1, terminalside = -1;
  *code = -1;
  if (::openpty(&master, &terminalside, nullptr, nullptr, nullptr) != 0) return "no pty";
  const std::vector<std::string> faketime = testutil::faketimeenv(kNextMonday);
  pid_t pid = testutil::forkchild();
  if (pid == 0) {
    ::close(master);
    if (::login_tty(terminalside) != 0) ::_exit(91);
    ::setenv("BRINDLEX", in.root().c_str(), 1);
    for (const std::string& v : faketime)
      ::setenv(v.substr(0, v.find('=')).c_str(), v.substr(v.find('=') + 1).c_str(), 1);
    std::vector<char*> argv = {const_cast<char*>(CLANRANK_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(CLANRANK_BIN, argv.data());
    ::_exit(92);
  }
  ::close(terminalside);
  if (pid < 0) {
    ::close(master);
    return "fork failed";
  }
  (void)!::write(master, typed.data(), typed.size());
  std::string terminal;
  char buf[512];
  ssize_t n;
  while ((n = ::read(master, buf, sizeof buf)) > 0) terminal.append(buf, static_cast<size_t>(n));
  *code = testutil::waitchild(pid).code();
  ::close(master);
  return terminal;
}

// Started as root from a terminal on an installation of another
// account's: the command is that account through and through, in the
// installation's directory, and holds no terminal; what it prints still
// reaches the run's output. Through and through means the run that starts
// it too, saved ids included: those the command inherits, which exec then
// resets to the effective ones, so the command's own show them no longer.
TEST(RootRule, TheOwnersCommandGetsNothingOfRoots) {
  struct Case {
    const char* what;
    uid_t uid;
    gid_t gid;
  } cases[] = {
      {"an account of the user database", testutil::kNobody, testutil::kNogroup},
      {"an account the user database does not know", 54321, 54322},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install in;
    in.users({{.ulbytes = 9, .stamp = 1}});
    in.weekbase(testutil::day("2026-12-21"), {{.stamp = 1}});
    in.config(recorder(in.path("ran"), "; echo printed-by-the-command"));
    testutil::chownall(in.root(), c.uid, c.gid);
    testutil::chmodpath(in.root(), 0755);
    int status = -1;
    const std::string terminal =
        atterminal(in, {"-o", in.path("all"), "-w", in.path("week")}, "", &status);
    ASSERT_EQ(status, 0) << terminal;
    EXPECT_NE(terminal.find("printed-by-the-command"), std::string::npos) << terminal;
    const std::string u = std::to_string(c.uid), g = std::to_string(c.gid);
    const std::string ids = "Uid:\t" + u + "\t" + u + "\t" + u + "\t" + u + "\nGid:\t" + g + "\t" +
                            g + "\t" + g + "\t" + g + "\n";
    EXPECT_EQ(in.read("ran"), ids + in.root() + "\n" + ids + "Groups:\t" + g + " \n");
  }
}

// A run started as root on an installation of another account's starts
// the command as a cron job of that account's would start: with the
// account's environment, none of what root's own shell holds (here a
// secret exported there).
TEST(RootRule, TheOwnersCommandGetsNoneOfRootsEnvironment) {
  Install in;
  in.users({{.ulbytes = 9, .stamp = 1}});
  in.weekbase(testutil::day("2026-12-21"), {{.stamp = 1}});
  in.config("MSGCOM 'env >" + in.path("env") + "'\n");
  testutil::chownall(in.root(), testutil::kNobody, testutil::kNogroup);
  testutil::chmodpath(in.root(), 0755);
  std::vector<std::string> argv = {"/usr/bin/env"};
  for (const std::string& v : testutil::faketimeenv(kNextMonday)) argv.push_back(v);
  argv.insert(argv.end(),
              {"ROOTS_SECRET=hunter2", CLANRANK_BIN, "-o", in.path("all"), "-w", in.path("week")});
  const testutil::Result r =
      testutil::Running(testutil::Running::Exactly{}, argv, testutil::runenvironment(in.root()))
          .wait();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string env = "\n" + in.read("env");
  EXPECT_NE(env.find("\nUSER=nobody\n"), std::string::npos) << env;
  EXPECT_NE(env.find("\nHOME="), std::string::npos) << env;
  EXPECT_NE(env.find("\nPATH="), std::string::npos) << env;
  EXPECT_EQ(env.find("ROOTS_SECRET=hunter2\n"), std::string::npos) << "root's secret reached it";
}

}  // namespace

// Root at a terminal, on a board of another account's that links a
// membership file and a report to the terminal (a device node made here,
// the controlling terminal's numbers): what root types ahead becomes no
// group name, and the board's header reaches no terminal of root's.
TEST(RootRule, NothingOfTheBoardsReachesRootsTerminal) {
  Install in;
  in.users({{.ulbytes = 9, .stamp = 1}, {.ulbytes = 7, .stamp = 2}, {.ulbytes = 5, .stamp = 3}});
  in.weekbase(testutil::day("2026-12-21"), {{.stamp = 1}, {.stamp = 2}, {.stamp = 3}});
  in.group(0, "Elite\n");
  in.config("HEADER '\x1b]0;retitled\x07top\n'\n");
  testutil::makedirs(in.path("users/2"));
  testutil::makedirs(in.path("out"));
  ASSERT_EQ(testutil::makedevice(in.path("tty"), testutil::Device::kTerminal), 0);
  ASSERT_EQ(::symlink(in.path("tty").c_str(), in.path("users/2/group.dat").c_str()), 0);
  ASSERT_EQ(::symlink(in.path("tty").c_str(), in.path("out/week.gfx").c_str()), 0);
  testutil::chownall(in.root(), testutil::kNobody, testutil::kNogroup);
  testutil::chmodpath(in.root(), 0755);
  int status = -1;
  const std::string shown = atterminal(in, {"-o", in.path("out/all"), "-w", in.path("out/week")},
                                       "rootpw=hunter2\n", &status);
  EXPECT_EQ(status, 0) << shown;
  EXPECT_EQ(in.read("data/clanrank.dat").find("rootpw"), std::string::npos);
  EXPECT_EQ(shown.find("retitled"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Can't create weekly report " + in.path("out/week.gfx") +
                       ": No such device or address"),
            std::string::npos)
      << shown;
}

// The owner's end-of-week command, run from a root shell's terminal: what it
// prints still reaches the operator, but its control bytes do not reach
// root's terminal as they stand, where they would retitle the window (or
// worse, on terminals that answer a query by typing).
TEST(RootRule, TheOwnersCommandPrintsNoControlBytesToRootsTerminal) {
  Install in;
  in.users({{.ulbytes = 9, .stamp = 1}});
  in.weekbase(testutil::day("2026-12-21"), {{.stamp = 1}});
  in.config("MSGCOM 'printf \"\\033]0;retitled\\007posted\\n\"; printf \"\\033[2Jlast\"'\n");
  testutil::chownall(in.root(), testutil::kNobody, testutil::kNogroup);
  testutil::chmodpath(in.root(), 0755);
  int status = -1;
  const std::string shown =
      atterminal(in, {"-o", in.path("all"), "-w", in.path("week")}, "", &status);
  EXPECT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("posted"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\x1b]0;"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\\033[2Jlast"), std::string::npos) << shown;  // a last line unended
}
