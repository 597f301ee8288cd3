#include "report/weekcmd.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

#include "run/shell.h"
#include "testutil.h"

namespace clanrank {
namespace {

TEST(Mkmsg, Placeholders) {
  const std::pair<std::string, std::string> cases[] = {
      {"post %t %G", "post /srv/w.txt /srv/w.gfx"},
      {"cp %g /a; cp %g /b; cat %T %t",
       "cp /srv/w.gfx /a; cp /srv/w.gfx /b; cat /srv/w.txt /srv/w.txt"},
      {"100%% done", "100% done"},
      {"a%xb", "axb"},
      {"ends in %", "ends in "},
      {"post\n%t\r\n", "post/srv/w.txt"},
      {"%\nx", "x"},
      {"%%t", "%t"},
      {"", ""},
  };
  for (const auto& [tpl, cmd] : cases)
    EXPECT_EQ(mkmsg(tpl, "/srv/w.txt", "/srv/w.gfx"), cmd) << tpl;
}

TEST(Mkmsg, LongCommandsAreNotCut) {
  std::string tpl(3000, 'x');
  EXPECT_EQ(mkmsg(tpl + " %t", "p", "q"), tpl + " p");
}

TEST(RunCommand, RunsThroughTheShellAndWaits) {
  testutil::TempDir dir;
  runshell("echo one >'" + (dir / "out") + "'; echo two >>'" + (dir / "out") + "'; exit 3");
  EXPECT_EQ(testutil::readfile(dir / "out"), "one\ntwo\n");
}

// The command starts with the signals a shell expects at their default and
// its end comes back as it ended, whatever the run was started with: here
// once with them at their default, once with all five ignored (dispositions
// exec keeps). A signal the command ignored would be ignored by every
// program it runs, and a SIGCHLD ignored by the run would reap the shell
// unseen and lose its status.
TEST(RunCommand, StartsCleanAndEndsAsItEnded) {
  constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGCHLD};
  const std::pair<const char*, int> cases[] = {
      {"exit 0", 0},
      {"exit 1", 1},
      {"exit 3", 3},
      {"/nonexistent/x", 127},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL},
      // These end the shell only at their default.
      {"kill -INT $$", 128 + SIGINT},
      {"kill -HUP $$", 128 + SIGHUP},
      {"kill -PIPE $$", 128 + SIGPIPE},
  };
  testutil::TempDir dir;
  for (auto disposition : {SIG_DFL, SIG_IGN}) {
    SCOPED_TRACE(disposition == SIG_IGN ? "started with them ignored" : "started at the default");
    struct sigaction set {
    }, saved[std::size(kSignals)];
    set.sa_handler = disposition;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
      ASSERT_EQ(::sigaction(kSignals[i], &set, &saved[i]), 0);
    for (const auto& [command, status] : cases) EXPECT_EQ(runshell(command), status) << command;
    // What the shell ignores, as a mask of signal numbers less one.
    EXPECT_EQ(runshell("grep '^SigIgn:' /proc/$$/status >'" + (dir / "ignored") + "'"), 0);
    const std::string line = testutil::readfile(dir / "ignored");
    const unsigned long long ignored =
        std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 16);
    for (int sig : kSignals)
      EXPECT_EQ(ignored & (1ull << (sig - 1)), 0u) << "signal " << sig << " ignored: " << line;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
      ASSERT_EQ(::sigaction(kSignals[i], &saved[i], nullptr), 0);
  }
}

// The command reads nothing of the run's input and leads a session of its
// own, so it has no terminal to type into.
TEST(RunCommand, NoInputAndASessionOfItsOwn) {
  testutil::TempDir dir;
  int typed[2];
  ASSERT_EQ(::pipe(typed), 0);
  ASSERT_EQ(::write(typed[1], "typed\n", 6), 6);
  ::close(typed[1]);
  int stdinsaved = ::dup(STDIN_FILENO);
  ::dup2(typed[0], STDIN_FILENO);
  runshell("cat >'" + (dir / "input") + "'; cut -d' ' -f6 /proc/$$/stat >'" + (dir / "sid") +
           "'; echo $$ >'" + (dir / "pid") + "'");
  ::dup2(stdinsaved, STDIN_FILENO);
  ::close(stdinsaved);
  ::close(typed[0]);
  EXPECT_EQ(testutil::readfile(dir / "input"), "");
  EXPECT_EQ(testutil::readfile(dir / "sid"), testutil::readfile(dir / "pid"));
}

}  // namespace
}  // namespace clanrank
