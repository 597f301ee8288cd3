// The real binary on temporary installations, with the calendar set by
// faketime: the week's end, the end-of-week command and the rollover.
#include <gtest/gtest.h>

#include <regex>

#include "fixtures.h"
#include "testutil.h"

namespace {

using testutil::Install;
using testutil::User;

// Each test builds its own throwaway installation, runs the binary as a separate process under a
// chosen date, and then judges the exit status, the captured output and the files left on disk.
// Most tests start from the same four-user board, so their expected figures come from one set of
// counters. The week base carries state from one run to the next: its first four bytes hold the
// start day, and a run that finds that week over replaces it. Tests that run twice on one
// installation therefore depend on the order of their dates.
const char* kWednesday = "2026-12-23 12:00:00";
using testutil::kNextMonday;
using testutil::le32;

// Four users, a base written on Monday 2026-12-21, and an end-of-week command
// that logs its arguments and what the week base held when it ran.
void standard(Install& in) {
  // Bytes and files minus the week base give the weekly figures. The fourth user has neither a
  // base record nor a membership file.
  in.users({{.ulbytes = 5000, .ulfiles = 5, .stamp = 1},
            {.ulbytes = 3000, .ulfiles = 3, .stamp = 2},
            {.ulbytes = 700, .ulfiles = 7, .stamp = 3},
            {.ulbytes = 1, .stamp = 4}});
  // User 0 gains 5000 - 1000 = 4000 bytes this week, user 1 gains 3000 - 3000 = 0 and user 2 gains
  // 700 - 100 = 600. The base leaves files at zero, so all uploaded files count as this week's.
  in.weekbase(
      testutil::day("2026-12-21"),
      {{.ulbytes = 1000, .stamp = 1}, {.ulbytes = 3000, .stamp = 2}, {.ulbytes = 100, .stamp = 3}});
  // The first two names differ in case and line ending yet must land in one group, shown under the
  // spelling "Elite". The third has no newline at all.
  in.group(0, "Elite\n");
  in.group(1, "ELITE\r\n");
  in.group(2, "Solo");
  // The log is appended to, so a second run of the command would show as a second line. The copy
  // preserves the base as it stood at that moment, which the finished run may since have replaced.
  in.config("; posts the finished week\nMSGCOM 'echo %t %G >>" + in.path("log") + "; cp " +
            in.path("data/clanrank.week") + " " + in.path("snapshot") + "'\n");
}

std::vector<std::string> reportargs(const Install& in, bool weekly = true) {
  std::vector<std::string> args = {"-l", "10", "-o", in.path("all")};
  if (weekly) args.insert(args.end(), {"-w", in.path("week")});
  return args;
}

// The start day is a little-endian 32-bit day number at the front of the file, so callers compare
// these raw bytes with le32 of the expected day.
std::string startday(const Install& in) {
  return in.read("data/clanrank.week").substr(0, 4);
}

TEST(EndToEnd, NoCommandWhileTheWeekRuns) {
  Install in;
  standard(in);
  const std::string base = in.read("data/clanrank.week");
  testutil::Result r = testutil::runbinary(reportargs(in), in.root(), kWednesday);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(testutil::exists(in.path("log")));
  EXPECT_EQ(in.read("data/clanrank.week"), base);
  EXPECT_NE(in.read("week.gfx").find("Elite"), std::string::npos);
}

TEST(EndToEnd, FirstRunAfterTheWeekRunsTheCommandOnceThenRollsOver) {
  Install in;
  standard(in);
  // Read before the run, because the rollover overwrites this file.
  const std::string oldbase = in.read("data/clanrank.week");
  testutil::Result r = testutil::runbinary(reportargs(in), in.root(), kNextMonday);
  ASSERT_EQ(r.status, 0) << r.err;
  // Exactly one line: %t gave the text report's path and %G the .gfx one.
  EXPECT_EQ(in.read("log"), in.path("week") + ".txt " + in.path("week") + ".gfx\n");
  EXPECT_EQ(in.read("snapshot"), oldbase);  // the command saw the old base
  EXPECT_EQ(startday(in), le32(testutil::day("2026-12-28")));
  // The finished week is measured against the old base.
  EXPECT_NE(
      in.read("week.txt")
          .find("01. Elite                                     2               8           4.000"),
      std::string::npos)
      << in.read("week.txt");

  // Tuesday lies in the week that Monday's run began, so the log must still hold its single line.
  r = testutil::runbinary(reportargs(in), in.root(), "2026-12-29 10:00:00");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(in.read("log"), in.path("week") + ".txt " + in.path("week") + ".gfx\n");
}

TEST(EndToEnd, WithoutWeeklyReportNoCommandButTheBaseRollsOver) {
  Install in;
  standard(in);
  testutil::Result r = testutil::runbinary(reportargs(in, false), in.root(), kNextMonday);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(testutil::exists(in.path("log")));
  EXPECT_EQ(startday(in), le32(testutil::day("2026-12-28")));
}

TEST(EndToEnd, WeeklyGfxUncreatableSkipsTheCommandForGood) {
  Install in;
  standard(in);
  // A directory under the report's name makes creating the file fail even for root, where
  // permission bits would not.
  testutil::makedirs(in.path("week.gfx"));
  testutil::Result r = testutil::runbinary(reportargs(in), in.root(), kNextMonday);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("week.gfx: Is a directory"), std::string::npos) << r.err;
  EXPECT_FALSE(testutil::exists(in.path("log")));
  // The base moves on although the report failed. That is why the later run, with the obstacle
  // gone, finds no ended week and still posts nothing.
  EXPECT_EQ(startday(in), le32(testutil::day("2026-12-28")));

  ::rmdir(in.path("week.gfx").c_str());
  r = testutil::runbinary(reportargs(in), in.root(), "2026-12-30 10:00:00");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(testutil::exists(in.path("log")));
}

TEST(EndToEnd, SundayIsStillTheSameWeek) {
  Install in;
  standard(in);
  const std::string base = in.read("data/clanrank.week");
  // The last minute of the week that began on Monday the 21st; the base must stay byte for byte
  // the same.
  ASSERT_EQ(testutil::runbinary(reportargs(in), in.root(), "2026-12-27 23:59:00").status, 0);
  EXPECT_EQ(in.read("data/clanrank.week"), base);
  EXPECT_FALSE(testutil::exists(in.path("log")));
}

TEST(EndToEnd, EmptyWeekBaseCountsAsEnded) {
  Install in;
  standard(in);
  // A file of no bytes holds no start day, so even a midweek run treats the week as over.
  testutil::writefile(in.path("data/clanrank.week"), "");
  testutil::Result r = testutil::runbinary(reportargs(in), in.root(), kWednesday);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(testutil::exists(in.path("log")));
  // The command ran before the new base was written, so its copy is empty too.
  EXPECT_EQ(in.read("snapshot"), "");
  // The new week starts on the day of the run, a Wednesday, and not on that week's Monday.
  EXPECT_EQ(startday(in), le32(testutil::day("2026-12-23")));
  // With nothing to subtract, the group's whole counters count: 5000 + 3000 = 8000, printed as
  // 8.000, against 4.000 with the standard base.
  EXPECT_NE(
      in.read("week.txt")
          .find("01. Elite                                     2               8           8.000"),
      std::string::npos);
}

// What each refused start prints, and where: a reason on standard error,
// the help or the version on standard output.
TEST(EndToEnd, StatusesAndMessages) {
  Install in;
  standard(in);
  const std::string help =
      "BX-ClanRank v1.oo - group rankings for your board\n\n"
      "Usage: clanrank -l [lines] -o [output] -w [weekly report]\n";
  const std::string nofile = "Couldn't find configfile!: No such file or directory\n";
  const std::string file = in.path("data/userbase.dat");
  // Bad arguments print the help on standard output; a bad root prints nothing there, but two
  // lines on standard error, the configuration file's failure first.
  struct {
    std::vector<std::string> args;
    std::string root;
    int status;
    std::string out, err;
  } cases[] = {
      {{}, in.root(), 1, help, "clanrank: -o is required\n"},
      {{"-o", "x", "-l", "500"}, in.root(), 1, help, "clanrank: -l wants a number from 1 to 100\n"},
      {{"-o"}, in.root(), 1, help, "clanrank: -o wants a file name\n"},
      {{"-o", in.path("all")}, "", 1, "", nofile + "clanrank: BRINDLEX is not set\n"},
      {{"-o", in.path("all")},
       in.path("none"),
       1,
       "",
       nofile + "clanrank: BRINDLEX=" + in.path("none") + " is not a directory\n"},
      {{"-o", in.path("all")},
       file,
       1,
       "",
       "Couldn't find configfile!: Not a directory\nclanrank: BRINDLEX=" + file +
           " is not a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.root);
    testutil::Result r = testutil::runbinary(c.args, c.root);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  ::unlink(in.path("configs/bx-clanrank.cfg").c_str());
  // The root is a real directory this time, so only the configuration file's own message appears,
  // and no report is begun.
  testutil::Result r = testutil::runbinary({"-o", in.path("all")}, in.root());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, nofile);
  EXPECT_FALSE(testutil::exists(in.path("all.gfx")));
}

// --help names every option after the usage line that a refused command
// line prints; --version tells builds of one release apart by their commit.
TEST(EndToEnd, HelpAndVersion) {
  const testutil::Result refused = testutil::runbinary({}, "");
  const testutil::Result help = testutil::runbinary({"--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  ASSERT_EQ(help.out.rfind(refused.out, 0), 0u) << help.out;
  for (const char* option : {"-l lines", "-o base", "-w base", "--check", "--week date|last",
                             "--json file", "--help", "--version"})
    EXPECT_NE(help.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
  EXPECT_EQ(help.out.find_first_of("\t\x1b"), std::string::npos);

  const testutil::Result version = testutil::runbinary({"--version"}, "");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(std::regex_match(
      version.out,
      std::regex("clanrank 1\\.1\\.0( \\(commit [0-9a-f]{12}(, with changes)?\\))?\n")))
      << version.out;
  // The pattern above also accepts a version without a commit, so a source tree with .git needs
  // this stricter check.
  if (testutil::exists(std::string(CLANRANK_SOURCE_DIR) + "/.git")) {
    EXPECT_NE(version.out.find(" (commit "), std::string::npos) << "built from a clone";
  }
}

TEST(EndToEnd, HostileNamesArePrintedLiterally) {
  Install in;
  in.users({{.ulbytes = 10, .stamp = 1}, {.ulbytes = 5, .stamp = 2}});
  // Conversions such as %s and %n would read or write stray memory if a name were ever used as a
  // format string.
  in.group(0, "%s%n%x\x1b[31mRed\n");
  in.group(1, "100%% \x1b[2J\n");
  testutil::Result r = testutil::runbinary({"-o", in.path("all")}, in.root());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string gfx = in.read("all.gfx");
  EXPECT_NE(gfx.find("\x1b[0m%s%n%x\x1b[31mRed"), std::string::npos);
  // The text report drops the colour sequence whole, leaving "Red" directly after "%x".
  std::string txt = in.read("all.txt");
  EXPECT_NE(txt.find("01. %s%n%xRed     "), std::string::npos) << txt;
  // A colour survives in the .gfx, a clear-screen does not reach a caller.
  EXPECT_NE(txt.find("02. 100%% ?[2J    "), std::string::npos) << txt;
  // The search skips the first four bytes, the length of one clear-screen sequence, so one that
  // opens the report itself is not mistaken for the group's.
  EXPECT_EQ(gfx.find("\x1b[2J", 4), std::string::npos);
}

}  // namespace
