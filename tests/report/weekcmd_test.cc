#include "report/weekcmd.h"

#include <gtest/gtest.h>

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
  runcommand("echo one >'" + (dir / "out") + "'; echo two >>'" + (dir / "out") + "'; exit 3");
  EXPECT_EQ(testutil::readfile(dir / "out"), "one\ntwo\n");
}

}  // namespace
}  // namespace clanrank
