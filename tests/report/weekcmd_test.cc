#include "report/weekcmd.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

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

// The status comes back even when the run was started with SIGCHLD
// ignored (a disposition exec keeps), which would reap the shell unseen.
TEST(RunCommand, StatusWhateverTheRunsSigchld) {
  const std::pair<const char*, int> cases[] = {
      {"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + SIGTERM}, {"/nonexistent/x", 127}};
  for (auto disposition : {SIG_DFL, SIG_IGN}) {
    struct sigaction set {
    }, saved;
    set.sa_handler = disposition;
    ASSERT_EQ(::sigaction(SIGCHLD, &set, &saved), 0);
    for (const auto& [command, status] : cases)
      EXPECT_EQ(runshell(command), status)
          << command << (disposition == SIG_IGN ? ", SIGCHLD ignored" : "");
    ASSERT_EQ(::sigaction(SIGCHLD, &saved, nullptr), 0);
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
