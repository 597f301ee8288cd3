// What a run warns about, what it sends to syslog and what --check said of
// the same tree beforehand, through the real binary: each way a week's end
// can go, configuration mistakes that are findings and not failures, group
// names that try to steer a caller's terminal, and long options misspelt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

#include "fixtures.h"
#include "testutil.h"

namespace {

using testutil::Install;

const char* kWednesday = "2026-12-23 12:00:00";
using testutil::kNextMonday;
using testutil::withroot;

// Each of `args` with its '@' for the root.
std::vector<std::string> rootedargs(const std::vector<std::string>& args, const std::string& root) {
  std::vector<std::string> out;
  for (const std::string& a : args) out.push_back(withroot(a, root));
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Whether `text` holds `line` as a whole line.
bool hasline(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// --check's lines about these subjects, in order.
std::vector<std::string> checklines(const std::string& out,
                                    std::initializer_list<const char*> subjects) {
  std::vector<std::string> kept;
  for (const std::string& line : lines(out))
    for (const char* subject : subjects)
      if (line.rfind(std::string(subject) + ": ", 0) == 0) kept.push_back(line);
  return kept;
}

// What /bin/sh prints for a command it cannot find: the run relays it.
std::string shellsays(const std::string& command) {
  return testutil::shell("sh -c '" + command + "'").err;  // a shell called sh, as the run's
}

// --- syslog, caught in a mount namespace of the test's own ----------------

bool bindmount(const std::string& from, const std::string& to, unsigned long flags = 0) {
  if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | flags, nullptr) == 0) return true;
  std::fprintf(stderr, "cannot bind %s on %s: %s\n", from.c_str(), to.c_str(),
               std::strerror(errno));
  return false;
}

// Gives /dev/log a place where the machine has none: a tmpfs over /dev
// with every entry of the real one bound back in. The entries are reached
// through descriptors opened before the tmpfs covers them, never through a
// second path to the real /dev, which a removal of the test's files could
// walk into.
bool privatedev() {
  struct Entry {
    std::string name;
    int fd;
    mode_t type;
    std::string link;
  };
  std::vector<Entry> entries;
  for (const std::string& name : testutil::listdir("/dev")) {
    const std::string path = "/dev/" + name;
    struct stat st;
    if (name == "log" || ::lstat(path.c_str(), &st) != 0) continue;
    Entry e{name, -1, st.st_mode & S_IFMT, ""};
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
      if (n <= 0) continue;
      e.link.assign(target, static_cast<std::size_t>(n));
    } else if ((e.fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)) < 0) {
      continue;
    }
    entries.push_back(e);
  }
  if (::mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) return false;
  for (const Entry& e : entries) {
    const std::string to = "/dev/" + e.name;
    if (e.type == S_IFLNK) {
      if (::symlink(e.link.c_str(), to.c_str()) != 0) return false;
      continue;
    }
    const int made = e.type == S_IFDIR ? ::mkdir(to.c_str(), 0755)
                                       : ::close(::open(to.c_str(), O_CREAT | O_WRONLY, 0644));
    if (made != 0 || !bindmount("/proc/self/fd/" + std::to_string(e.fd), to, MS_REC)) return false;
    (void)::close(e.fd);
  }
  return ::close(::open("/dev/log", O_CREAT | O_WRONLY | O_CLOEXEC, 0644)) == 0;
}

// A datagram socket in `dir` that anyone may send to, bound over /dev/log.
int listenasdevlog(const std::string& dir) {
  const std::string path = dir + "/devlog.sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(path.c_str(), 0666) != 0)
    return -1;
  struct stat st;
  if (::stat("/dev/log", &st) != 0 && !privatedev()) return -1;
  return bindmount(path, "/dev/log") ? fd : -1;
}

// Each datagram as "<priority>ident: message", its date and pid left out.
std::vector<std::string> received(int fd) {
  static const std::regex kLine(
      R"(^(<\d+>)[A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d (\w+)\[\d+\]: (.*)$)");
  std::vector<std::string> got;
  char buf[8192];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
    std::string line(buf, static_cast<std::size_t>(n));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\0')) line.pop_back();
    std::smatch m;
    got.push_back(std::regex_match(line, m, kLine) ? m.str(1) + m.str(2) + ": " + m.str(3)
                                                   : "unparsed: " + line);
  }
  return got;
}

struct LoggedRun {
  testutil::Result result;
  std::vector<std::string> syslog;
  std::string skipped;  // why syslog could not be caught here, when it could not
};

// Runs the binary with /dev/log bound to a socket the test reads; where no
// mount namespace may be had, runs it all the same and says why in skipped.
LoggedRun runlogged(const std::vector<std::string>& args, const std::string& root,
                    const std::string& when, bool asnobody) {
  testutil::TempDir box;
  // Nothing may leave the child but its status: an exception would carry
  // on with the rest of the test in it, under its mounts.
  const std::string outcome = testutil::inownmounts([&]() noexcept {
    try {
      const int fd = listenasdevlog(box.path());
      if (fd < 0) return false;
      const testutil::Result r = testutil::runbinary(args, root, when, asnobody);
      std::string log;
      for (const std::string& line : received(fd)) log += line + "\n";
      testutil::writefile(box / "status", std::to_string(r.status));
      testutil::writefile(box / "out", r.out);
      testutil::writefile(box / "err", r.err);
      testutil::writefile(box / "log", log);
      return true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "in the mount namespace: %s\n", e.what());
      return false;
    }
  });
  LoggedRun run;
  if (outcome.rfind("skip", 0) == 0) {
    run.skipped = outcome;
    run.result = testutil::runbinary(args, root, when, asnobody);
    return run;
  }
  if (!outcome.empty()) ADD_FAILURE() << "syslog not caught: " << outcome;
  run.result = {std::atoi(testutil::readfile(box / "status").c_str()),
                testutil::readfile(box / "out"), testutil::readfile(box / "err")};
  run.syslog = lines(testutil::readfile(box / "log"));
  return run;
}

// --- a week's end ---------------------------------------------------------

// The board, its first two users in two groups, with `config`.
void couriers(Install& in, const std::string& config) {
  testutil::board(in, "Couriers\n", withroot(config, in.root()));
}
std::size_t posts(const Install& in) {
  return testutil::exists(in.path("posts")) ? lines(in.read("posts")).size() : 0;
}

const std::string kPost = "MSGCOM 'echo posted >>@/posts'\n";
const std::vector<std::string> kBoth = {"-o", "@/out/all", "-w", "@/out/week"};
const std::string kEnded =
    "week base: @/data/clanrank.week: Monday 2026-12-21 to Sunday 2026-12-27, 2 users; today is "
    "Monday 2026-12-28: the week has ended";
const std::string kMembers = "membership files: 2 read, 2 groups, 2 members";
const std::string kReplaced = "new week: @/data/clanrank.week: replaced";
const std::string kEmptyUsers =
    "@/users, where the membership files of 3 users are, is empty: a missing mount? Its week is "
    "ranked without groups";
const std::string kForeign =
    "week base: @/data/clanrank.week: 2 of its 2 records name other accounts than the user base: "
    "a base of another board? Remove it and a run starts a new week";
const std::string kUnposted =
    " the week ends unposted; the week is kept: post it with clanrank --week 2026-12-21 -w BASE "
    "and your command";
const std::string kUnreadable =
    "1 membership file could not be read (a link that may not be followed, no permission, a FIFO "
    "or a device), the first @/users/2/group.dat: those users are in no group";
const std::string kEndedLog =
    "<14>clanrank: week 2026-12-21 to 2026-12-27 ended: 2 groups ranked; ";

// A week base root's, 0644, in nobody's data/: nobody can neither open it
// for writing nor give a new file root's owner, so the base cannot be
// written. (A data/ of 0555 would stop the run earlier: the group table's
// in-place write needs its journal in data/.)
void rootsbase(Install& in) {
  testutil::chownall(in.root(), testutil::kNobody, testutil::kNogroup);
  ASSERT_EQ(::chown(in.path("data/clanrank.week").c_str(), 0, 0), 0);
  testutil::chmodpath(in.path("data/clanrank.week"), 0644);
}

void futurebase(Install& in) {
  in.weekbase(testutil::day("2027-01-04"), {{.ulbytes = 1000, .stamp = 1}, {.stamp = 2}});
}

// A base of another board's accounts: its week would show all-time figures.
void foreignbase(Install& in) {
  in.weekbase(testutil::day("2026-12-21"), {{.ulbytes = 1000, .stamp = 71}, {.stamp = 72}});
}

// The board's first week, begun on a Wednesday.
void wednesdaybase(Install& in) {
  in.weekbase(testutil::day("2026-12-23"), {{.ulbytes = 1000, .stamp = 1}, {.stamp = 2}});
}

// Where PATH finds `program`, as the shell would: "" when nowhere.
std::string found(const std::string& path, const std::string& program) {
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = std::min(path.find(':', at), path.size());
    const std::string candidate = path.substr(at, end - at) + "/" + program;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
    at = end + 1;
  }
  return "";
}

TEST(Warnings, AtTheWeeksEnd) {
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  struct Case {
    const char* what;
    const char* when;
    std::string config;
    std::vector<std::string> args;
    void (*prepare)(Install&);
    bool asnobody;
    std::vector<std::string> check;  // its lines of the subjects below
    std::string err;                 // the run's standard error, whole
    std::vector<std::string> syslog;
    std::size_t posts;
    int checkstatus = 0;  // a program of the command that cannot be run costs the post
    int runstatus = 0;
  } cases[] = {
      {"mid-week: nothing to say",
       kWednesday,
       kPost,
       kBoth,
       nullptr,
       false,
       {"week base: @/data/clanrank.week: Monday 2026-12-21 to Sunday 2026-12-27, 2 users; today "
        "is Wednesday 2026-12-23: the week runs",
        kMembers},
       "",
       {},
       0},
      {"a week posted: nothing to say",
       kNextMonday,
       kPost,
       kBoth,
       nullptr,
       false,
       {kEnded, kMembers, "end-of-week command: echo posted >>@/posts", kReplaced},
       "",
       {kEndedLog + "command status 0"},
       1},
      {"no -w",
       kNextMonday,
       kPost,
       {"-o", "@/out/all"},
       nullptr,
       false,
       {kEnded, kMembers, "end-of-week command: none: without -w no command runs, and" + kUnposted,
        kReplaced},
       "",
       {kEndedLog + "no command run"},
       0},
      {"no weekly report directory",
       kNextMonday,
       kPost,
       {"-o", "@/out/all", "-w", "@/gone/week"},
       nullptr,
       false,
       {kEnded, kMembers,
        "end-of-week command: none: the weekly .gfx report cannot be written, so" + kUnposted,
        kReplaced},
       "clanrank: Can't create weekly report @/gone/week.gfx: No such file or directory\n"
       "clanrank: Can't create weekly report @/gone/week.txt: No such file or directory\n",
       {kEndedLog + "no command run"},
       0},
      {"a command that cannot be run",
       kNextMonday,
       "MSGCOM 'nosuchprogram-xyz'\n",
       kBoth,
       nullptr,
       false,
       {kEnded, kMembers, "end-of-week command: nosuchprogram-xyz",
        "end-of-week command: the end-of-week command's program nosuchprogram-xyz is not found "
        "in PATH (" +
            path + "): cron's PATH is /usr/bin:/bin; name it by its full path",
        kReplaced},
       "clanrank: the end-of-week command's program nosuchprogram-xyz is not found in PATH (" +
           path + "): cron's PATH is /usr/bin:/bin; name it by its full path\n" +
           shellsays("nosuchprogram-xyz") +
           "clanrank: the end-of-week command could not be run (status 127); the week ends all "
           "the same\n",
       {kEndedLog + "command status 127"},
       0,
       1},
      {"README's pipeline, its posting tool missing",
       kNextMonday,
       "MSGCOM 'sed \"s/\\x1b\\[[0-9;]*[A-Za-z]//g\" %t | @/bin/post -s \"Groups of the week\"'\n",
       kBoth,
       nullptr,
       false,
       {kEnded, kMembers,
        "end-of-week command: sed \"s/\\x1b\\[[0-9;]*[A-Za-z]//g\" @/out/week.txt | @/bin/post -s "
        "\"Groups of the week\"",
        "end-of-week command: runs /bin/sh, " + found(path, "sed"),
        "end-of-week command: the end-of-week command's program @/bin/post cannot be run: No such "
        "file or directory",
        kReplaced},
       "clanrank: the end-of-week command's program @/bin/post cannot be run: No such file or "
       "directory\n" +
           shellsays("@/bin/post") +
           "clanrank: the end-of-week command could not be run (status 127); the week ends all "
           "the same\n",
       {kEndedLog + "command status 127"},
       0,
       1},
      {"a command that fails",
       kNextMonday,
       "MSGCOM 'echo posted >>@/posts; exit 3'\n",
       kBoth,
       nullptr,
       false,
       {kEnded, kMembers, "end-of-week command: echo posted >>@/posts; exit 3", kReplaced},
       "clanrank: the end-of-week command failed (status 3); the week ends all the same\n",
       {kEndedLog + "command status 3"},
       1},
      {"a command that exits 1",
       kNextMonday,
       "MSGCOM 'echo posted >>@/posts; false'\n",
       kBoth,
       nullptr,
       false,
       {kEnded, kMembers, "end-of-week command: echo posted >>@/posts; false", kReplaced},
       "clanrank: the end-of-week command failed (status 1); the week ends all the same\n",
       {kEndedLog + "command status 1"},
       1},
      // As when the sysop kills it: 128 + the signal, and the week ends.
      {"a command killed",
       kNextMonday,
       "MSGCOM 'echo posted >>@/posts; kill -KILL $$'\n",
       kBoth,
       nullptr,
       false,
       {kEnded, kMembers, "end-of-week command: echo posted >>@/posts; kill -KILL $$", kReplaced},
       "clanrank: the end-of-week command failed (status 137); the week ends all the same\n",
       {kEndedLog + "command status 137"},
       1},
      {"no users/: a missing mount, not a week without groups",
       kNextMonday,
       kPost,
       kBoth,
       [](Install& in) { ASSERT_TRUE(testutil::removetree(in.path("users")).ok()); },
       false,
       {kEnded,
        "membership files: Can't open @/users, where the membership files of 3 users are (a "
        "missing mount or a mistake): nothing is written: No such file or directory"},
       "clanrank: Can't open @/users, where the membership files of 3 users are (a missing mount "
       "or a mistake): nothing is written: No such file or directory\n",
       {},
       0,
       1,
       1},
      {"an empty users/: the week is posted without groups, and said so",
       kNextMonday,
       kPost,
       kBoth,
       [](Install& in) {
         ASSERT_TRUE(testutil::removetree(in.path("users")).ok());
         testutil::makedirs(in.path("users"));
       },
       false,
       {kEnded, "membership files: " + kEmptyUsers, "membership files: 0 read, 0 groups, 0 members",
        "end-of-week command: echo posted >>@/posts", kReplaced},
       "clanrank: " + kEmptyUsers + "\n",
       {"<14>clanrank: week 2026-12-21 to 2026-12-27 ended: 0 groups ranked; command status 0"},
       1},
      {"a membership file that cannot be read",
       kNextMonday,
       kPost,
       kBoth,
       [](Install& in) {
         testutil::makedirs(in.path("users/2"));
         ASSERT_EQ(::symlink("../0/group.dat", in.path("users/2/group.dat").c_str()), 0);
       },
       false,
       {kEnded, kMembers, "membership files: " + kUnreadable,
        "end-of-week command: echo posted >>@/posts", kReplaced},
       "clanrank: " + kUnreadable + "\n",
       {kEndedLog + "command status 0"},
       1},
      {"a week base that cannot be written",
       kNextMonday,
       kPost,
       kBoth,
       rootsbase,
       true,
       {kEnded, kMembers, "new week: Can't write weekbase @/data/clanrank.week: Permission denied",
        "new week: the week stays ended and nothing is posted; the first run that can start the "
        "new week posts it, once"},
       "clanrank: Can't write weekbase @/data/clanrank.week: Permission denied\n",
       {},
       0},
      {"a week begun on a Wednesday is logged by its Monday, as it is kept",
       kNextMonday,
       kPost,
       kBoth,
       wednesdaybase,
       false,
       {"week base: @/data/clanrank.week: Wednesday 2026-12-23 to Sunday 2026-12-27, 2 users; "
        "today is Monday 2026-12-28: the week has ended",
        kMembers, "end-of-week command: echo posted >>@/posts", kReplaced},
       "",
       {kEndedLog + "command status 0"},
       1},
      {"a week base of another board",
       kNextMonday,
       kPost,
       kBoth,
       foreignbase,
       false,
       {kEnded, kForeign, kMembers, "end-of-week command: echo posted >>@/posts", kReplaced},
       "clanrank: " + kForeign.substr(11) + "\n",
       {kEndedLog + "command status 0"},
       1},
      {"a week base from the future",
       kNextMonday,
       kPost,
       kBoth,
       futurebase,
       false,
       {"week base: @/data/clanrank.week: Monday 2027-01-04 to Sunday 2027-01-10, 2 users; today "
        "is Monday 2026-12-28: the week runs",
        "week base: the week base @/data/clanrank.week starts on Monday 2027-01-04, after today: "
        "until then no week ends and none is posted",
        kMembers},
       "clanrank: the week base @/data/clanrank.week starts on Monday 2027-01-04, after today: "
       "until then no week ends and none is posted\n",
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install in;
    couriers(in, c.config);
    if (c.prepare) c.prepare(in);
    const std::vector<std::string> args = rootedargs(c.args, in.root());
    std::vector<std::string> checkargs = {"--check"};
    checkargs.insert(checkargs.end(), args.begin(), args.end());
    const testutil::Result check = testutil::runbinary(checkargs, in.root(), c.when, c.asnobody);
    EXPECT_EQ(check.status, c.checkstatus) << check.out;
    EXPECT_EQ(
        checklines(check.out, {"week base", "membership files", "end-of-week command", "new week"}),
        rootedargs(c.check, in.root()))
        << check.out;
    EXPECT_TRUE(hasline(
        check.out, c.checkstatus == 0 ? "check: a run would succeed" : "check: a run would fail"))
        << check.out;

    const LoggedRun run = runlogged(args, in.root(), c.when, c.asnobody);
    EXPECT_EQ(run.result.status, c.runstatus);
    EXPECT_EQ(run.result.err, withroot(c.err, in.root()));
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(posts(in), c.posts);
    if (!run.skipped.empty())
      std::printf("%s: syslog not looked at (%s)\n", c.what, run.skipped.c_str());
    else
      EXPECT_EQ(run.syslog, c.syslog);
  }
}

// --- configuration mistakes: findings, not failures ---------------------

// Mid-week only --check says them; at a week's end a run warns once of
// each that costs the post, a figure or a template, so cron mails it once a
// week.
TEST(Warnings, ConfigurationMistakes) {
  struct Case {
    const char* what;
    std::string config;
    void (*prepare)(Install&);
    std::string line;   // --check's, whole; '@' the root
    bool costs = true;  // repeated by a run at the week's end
  } cases[] = {
      {"a key misspelt, below a value of two lines", "LINE '%ld %s\n'\nFOOTR 'x'\n", nullptr,
       "configuration: line 3: FOOTR ' is no key; did you mean FOOTER '?"},
      {"a key in small letters", "msgcom 'echo hi'\n", nullptr,
       "configuration: line 1: msgcom ' is no key; did you mean MSGCOM '?"},
      {"a key with =", "LINE='%ld %s'\n", nullptr,
       "configuration: line 1: LINE=' is no key; did you mean LINE '?"},
      {"a key behind the header's colour", "HEADER '\x1b[4;33mClans\x1b[0m' LINE '%ld %s\n'\n",
       nullptr, "configuration: line 1: LINE ' stands behind a ';' on this line and is not read"},
      {"%n in LINE", "LINE '%n %s\n'\n", nullptr,
       "configuration: line 1: LINE: %n is printed as it stands"},
      {"%*s in FOOTER", "FOOTER '%*s\n'\n", nullptr,
       "configuration: line 1: FOOTER: %*s is printed as it stands"},
      {"%.2f in LINE", "LINE '%ld %.2f\n'\n", nullptr,
       "configuration: line 1: LINE: %.2f is printed as it stands"},
      {"13 digits of bytes in the shipped %15.15s", "",
       [](Install& in) { in.users({{.ulbytes = 1004457710243, .stamp = 1}}); },
       "report: all-time row 1 (Elite): its bytes 1.004.457.710.243 is cut by LINE's precision"},
      {"a group name with control bytes", "", [](Install& in) { in.group(0, "Ev\x07il\x1b[2J\n"); },
       "group table: the name Ev\\ail\\033[2J of group 0 holds control bytes: a report row shows "
       "them as \"?\" (colours apart), the group table as they are",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install in;
    couriers(in, c.config);
    if (c.prepare) c.prepare(in);
    const std::vector<std::string> args = rootedargs({"-o", "@/out/all"}, in.root());
    std::vector<std::string> checkargs = {"--check"};
    checkargs.insert(checkargs.end(), args.begin(), args.end());
    const testutil::Result check = testutil::runbinary(checkargs, in.root(), kWednesday);
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_TRUE(hasline(check.out, withroot(c.line, in.root()))) << check.out;
    EXPECT_TRUE(hasline(check.out, "check: a run would succeed")) << check.out;
    const testutil::Result run = testutil::runbinary(args, in.root(), kWednesday);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");

    const testutil::Result weekend = testutil::runbinary(args, in.root(), kNextMonday);
    EXPECT_EQ(weekend.status, 0);
    const std::string line = withroot(c.line, in.root());
    const std::string subject = line.substr(0, line.find(": "));
    const std::string said = line.substr(subject.size() + 2);
    const std::string where =
        subject == "configuration" ? in.path("configs/bx-clanrank.cfg") + ": " : "";
    const std::string warning = "clanrank: " + where + said + "\n";
    if (c.costs) {
      EXPECT_EQ(("\n" + weekend.err).find("\n" + warning), weekend.err.rfind(warning))
          << weekend.err;  // said, and once
      EXPECT_NE(weekend.err.find(warning), std::string::npos) << weekend.err;
    } else {
      EXPECT_EQ(weekend.err, "");
    }
  }
}

// --- a group name that tries to steer the caller's terminal -------------

TEST(Warnings, RowMendKeepsColoursOnly) {
  Install in;
  const std::string name = "\x1b[1;31mRed\x1b[2J\x1b]0;x\x07!\x07\x1b[0m";
  couriers(in, "HEADER 'top\n' LINE '%ld|%s|%s|%s|%s\n' FOOTER 'end\n'\n");
  in.users({{.ulbytes = 5000, .stamp = 1}});
  in.weekbase(testutil::day("2026-12-21"), {{.ulbytes = 1000, .stamp = 1}});
  in.group(0, name + "\n");
  const testutil::Result run =
      testutil::runbinary({"-o", in.path("out/all")}, in.root(), kWednesday);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(in.read("out/all.gfx"), "top\n1|\x1b[1;31mRed?[2J?]0;x?!?\x1b[0m|1|0|5.000\nend\n");
  EXPECT_EQ(in.read("out/all.txt"), "top\n1|Red?[2J?]0;x?!?|1|0|5.000\nend\n");
  EXPECT_EQ(in.read("data/clanrank.dat"), testutil::groupbytes(name, 5000, 4000, 0, 0, 0, 1));
}

// --- long options misspelt ----------------------------------------------

// A typo of --check must never run for real: not even on the Monday that
// would end the week and run the command.
TEST(Warnings, UnknownLongOptionsRunNothing) {
  const std::string help = testutil::runbinary({}, "").out;  // the help a refusal shows
  ASSERT_NE(help, "");
  for (const char* option : {"--chek", "--Check", "--check=yes"}) {
    SCOPED_TRACE(option);
    Install in;
    couriers(in, kPost);
    const testutil::Tree before = testutil::snapshot(in.root());
    const testutil::Result r =
        testutil::runbinary(rootedargs({option, "-o", "@/out/all", "-w", "@/out/week"}, in.root()),
                            in.root(), kNextMonday);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "clanrank: unknown option " + std::string(option) + "\n");
    EXPECT_EQ(r.out, help);
    EXPECT_EQ(testutil::changes(before, testutil::snapshot(in.root())), "");
  }
}

}  // namespace
