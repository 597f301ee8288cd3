#include "report/reports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "disk/realdisk.h"
#include "faults.h"
#include "fixtures.h"
#include "guard/clash.h"
#include "report/figures.h"
#include "run/apply.h"
#include "run/messages.h"
#include "stats/toplist.h"
#include "testutil.h"

namespace clanrank {
namespace {

using testutil::me;

// The default templates, spelt out here byte for byte.
const std::string kBar = std::string(79, '-');
const std::string kHeaderGfx =
    "\x1b[2J\x1b[H\x1b[4;33m" + std::string(79, ' ') + "\x1b[0m\n" +
    "\x1b[4;33;44mBrindlex-ClanRank v1.oo" + std::string(39, ' ') + "(c) ClanRank team\x1b[0m\n\n" +
    "\x1b[35mNo# Organization (Group)                Members  Uploaded Files  Uploaded Bytes\n" +
    "\x1b[34m" + kBar + "\n";
// Only the colour sequences, those ending in m, are gone from the text form; the clear-screen and
// cursor-home sequences in front stay.
const std::string kHeaderTxt =
    "\x1b[2J\x1b[H" + std::string(79, ' ') + "\n" + "Brindlex-ClanRank v1.oo" +
    std::string(39, ' ') + "(c) ClanRank team\n\n" +
    "No# Organization (Group)                Members  Uploaded Files  Uploaded Bytes\n" + kBar +
    "\n";

// The rank, its dot and the blank make the four coloured characters: "01. Top" becomes yellow "01.
// ", a reset, then "Top".
std::string rowgfx(const std::string& visible) {
  return "\x1b[33m" + visible.substr(0, 4) + "\x1b[0m" + visible.substr(4);
}

std::string footergfx(const char* ub, const char* db, const char* g, const char* uf, const char* df,
                      const char* m) {
  char buf[1000];
  std::snprintf(buf, sizeof buf,
                "\x1b[34m%s\n\x1b[32mUploaded Bytes\x1b[33m: \x1b[0m%14s \x1b[32mDownloaded "
                "Bytes\x1b[33m: \x1b[0m%14s \x1b[32mGroups \x1b[33m: \x1b[0m%6s\n"
                "\x1b[32mUploaded Files\x1b[33m: \x1b[0m%14s \x1b[32mDownloaded "
                "Files\x1b[33m: \x1b[0m%14s \x1b[32mMembers\x1b[33m: \x1b[0m%6s\n",
                kBar.c_str(), ub, db, g, uf, df, m);
  return buf;
}

std::string footertxt(const char* ub, const char* db, const char* g, const char* uf, const char* df,
                      const char* m) {
  char buf[1000];
  std::snprintf(buf, sizeof buf,
                "%s\nUploaded Bytes: %14s Downloaded Bytes: %14s Groups : %6s\n"
                "Uploaded Files: %14s Downloaded Files: %14s Members: %6s\n",
                kBar.c_str(), ub, db, g, uf, df, m);
  return buf;
}

grouprec group(const char* name, std::uint64_t ul, std::uint64_t wul, std::uint16_t files,
               std::uint16_t wfiles, std::uint16_t members) {
  grouprec g;
  std::strncpy(g.name, name, 31);
  g.ulbytes = ul;
  g.wulbytes = wul;
  g.ulfiles = files;
  g.wulfiles = wfiles;
  g.nmembers = members;
  return g;
}

// What applying a plan reports, kept.
struct Collect : Findings {
  // Keeps the path of a written report, which is what stands before the first ": " of the note.
  // Notes ending in "in place" are passed over, and the size test stops the subtraction from
  // wrapping on a short text.
  void note(std::string_view subject, std::string_view text) override {
    if (subject == "report" && text.size() > 8 && text.substr(text.size() - 8) != "in place")
      written.emplace_back(text.substr(0, text.find(": ")));
  }
  void warn(std::string_view, std::string_view line) override { warnings.emplace_back(line); }
  void fail(std::string_view, std::string_view line) override { failures.emplace_back(line); }
  void lost(std::string_view, std::string_view line) override { failures.emplace_back(line); }
  void remind(std::string_view, std::string_view line) override { warnings.emplace_back(line); }
  std::vector<std::string> written, warnings, failures;
};

// The reports as a run writes them: composed, then applied.
class Reports : public ::testing::Test {
 protected:
  // Returns applyplan's verdict, or false on a clash. message receives the clash or the first
  // failure and is emptied if there is none; an empty weekbase means the default base, and a null
  // sys means the real system calls.
  bool write(std::size_t rows, bool weekly, std::string* message = nullptr,
             const std::string& weekbase = "", Sys* sys = nullptr) {
    Paths paths;
    paths.datadir = dir.path();
    paths.output = dir / "all";
    if (weekly) paths.weekrep = weekbase.empty() ? dir / "week" : weekbase;
    Plan plan;
    planreports(paths, t, table, rows, &plan);
    Clash clash;
    // This comes before anything is applied, and the early return leaves warnings and
    // weeklywritten as they were.
    if (!effectsapart(plan.effects, &clash)) {
      if (message)
        *message = msg::clash(plan.effects[clash.first], plan.effects[clash.second], clash.path);
      return false;
    }
    Sys kernel;
    RealDisk disk(dir.path(), me(), sys ? *sys : kernel);
    ProbeRunner runner;
    Collect found;
    bool ok = applyplan(plan, disk, runner, found);
    // Looks for the gfx file under the default base only, so neither week.txt nor another weekbase
    // counts.
    weeklywritten = weekly && std::find(found.written.begin(), found.written.end(),
                                        dir / "week.gfx") != found.written.end();
    warnings = found.warnings;
    if (message) *message = found.failures.empty() ? "" : found.failures.front();
    return ok;
  }
  testutil::TempDir dir;
  Templates t;
  GroupTable table;
  bool weeklywritten = false;
  std::vector<std::string> warnings;
};

// Quiet has no uploaded bytes and gets no row, yet it counts among the footer's 4 groups. The
// rows' files add up to 65.548 while the footer says 70.000, so the footer must print the table's
// totals. The percent sign in a name has to come through unchanged.
TEST_F(Reports, DefaultTemplatesThreeGroups) {
  table.gt = {group("Elite", 1234567, 0, 12, 0, 3), group("100% Crew", 5000, 5000, 1, 1, 1),
              group("Quiet", 0, 0, 0, 0, 2), group("Top", 9999999999, 77, 65535, 2, 4)};
  table.members = 10;
  table.totalulbytes = 10001239566;
  table.totaldlbytes = 42;
  table.totalulfiles = 70000;
  table.totaldlfiles = 3;
  table.wtotalulbytes = 5077;
  table.wtotaldlbytes = 1;
  table.wtotalulfiles = 3;
  table.wtotaldlfiles = 0;
  ASSERT_TRUE(write(15, true));
  EXPECT_TRUE(weeklywritten);

  const std::string rows[] = {
      "01. Top                                       4          65.535   9.999.999.999\n",
      "02. Elite                                     3              12       1.234.567\n",
      "03. 100% Crew                                 1               1           5.000\n",
  };
  // Ranked afresh by weekly bytes, so Top falls to second with 77, and Elite, with none this week,
  // drops out.
  const std::string wrows[] = {
      "01. 100% Crew                                 1               1           5.000\n",
      "02. Top                                       4               2              77\n",
  };
  EXPECT_EQ(testutil::readfile(dir / "all.gfx"),
            kHeaderGfx + rowgfx(rows[0]) + rowgfx(rows[1]) + rowgfx(rows[2]) +
                footergfx("10.001.239.566", "42", "4", "70.000", "3", "10"));
  EXPECT_EQ(testutil::readfile(dir / "all.txt"),
            kHeaderTxt + rows[0] + rows[1] + rows[2] +
                footertxt("10.001.239.566", "42", "4", "70.000", "3", "10"));
  EXPECT_EQ(testutil::readfile(dir / "week.gfx"), kHeaderGfx + rowgfx(wrows[0]) + rowgfx(wrows[1]) +
                                                      footergfx("5.077", "1", "4", "3", "0", "10"));
  EXPECT_EQ(testutil::readfile(dir / "week.txt"),
            kHeaderTxt + wrows[0] + wrows[1] + footertxt("5.077", "1", "4", "3", "0", "10"));
}

TEST_F(Reports, NoGroupsGivesHeaderAndFooter) {
  table.totalulbytes = 1000;
  ASSERT_TRUE(write(15, false));
  EXPECT_FALSE(weeklywritten);
  EXPECT_EQ(testutil::readfile(dir / "all.txt"),
            kHeaderTxt + footertxt("1.000", "0", "0", "0", "0", "0"));
  EXPECT_FALSE(testutil::exists(dir / "week.gfx"));
}

TEST_F(Reports, RowCountFollowsLines) {
  for (int g = 0; g < 120; ++g) table.gt.push_back(group("g", 1000 - g, 0, 0, 0, 1));
  for (std::size_t rows : {100, 15, 1, 0}) {
    SCOPED_TRACE(rows);
    ASSERT_TRUE(write(rows, false));
    std::string txt = testutil::readfile(dir / "all.txt");
    // The footer's fields are padded to fixed widths, so one built mostly from zeros is as long as
    // the real one and only the rows remain.
    std::size_t body =
        txt.size() - kHeaderTxt.size() - footertxt("0", "0", "120", "0", "0", "0").size();
    // A row is 79 characters and a newline, so 15 rows take 1200 bytes and 100 rows take 8001.
    EXPECT_EQ(body, static_cast<std::size_t>(rows) * 80 + (rows == 100));  // rank 100 is wider
    if (rows == 100) {
      EXPECT_NE(txt.find("\n100. g "), std::string::npos);
    }
  }
}

// A directory in the place of week.gfx doesn't fail the run, but week.txt ends up with the header
// alone, although group A has weekly bytes to show.
TEST_F(Reports, WeeklyGfxThatCannotBeCreated) {
  table.gt = {group("A", 10, 10, 1, 1, 1)};
  testutil::makedirs(dir / "week.gfx");  // EISDIR
  ASSERT_TRUE(write(15, true));
  EXPECT_FALSE(weeklywritten);
  EXPECT_EQ(testutil::readfile(dir / "week.txt"), kHeaderTxt);
  EXPECT_EQ(warnings, std::vector<std::string>{"clanrank: Can't create weekly report " +
                                               (dir / "week.gfx") + ": Is a directory"});
  EXPECT_NE(testutil::readfile(dir / "all.gfx").find("A"), std::string::npos);
}

// Unlike the case above, losing the text file doesn't keep the gfx file from being written.
TEST_F(Reports, WeeklyTxtThatCannotBeCreatedOnlyWarns) {
  testutil::makedirs(dir / "week.txt");
  ASSERT_TRUE(write(15, true));
  EXPECT_TRUE(weeklywritten);
  EXPECT_EQ(warnings, std::vector<std::string>{"clanrank: Can't create weekly report " +
                                               (dir / "week.txt") + ": Is a directory"});
}

// The all-time reports are required and come first, so a failure there ends the run before
// week.gfx is made.
TEST_F(Reports, AllTimeFailureStopsTheRun) {
  testutil::makedirs(dir / "all.txt");
  std::string message;
  EXPECT_FALSE(write(15, true, &message));
  EXPECT_EQ(message, "clanrank: Can't write report " + (dir / "all.txt") + ": Is a directory");
  EXPECT_FALSE(testutil::exists(dir / "week.gfx"));
}

// The extra ./ makes the two bases differ as strings, so the clash has to be found by where the
// paths lead.
TEST_F(Reports, WeeklyNamingTheAllTimeFilesIsRefused) {
  std::string message;
  EXPECT_FALSE(write(15, true, &message, dir / "./all"));
  EXPECT_NE(message.find("overwrite the all-time report"), std::string::npos);
  EXPECT_FALSE(testutil::exists(dir / "all.gfx"));
}

// A failed write must leave no partial report under the final name.
TEST_F(Reports, DiskFullIsAFailure) {
  FaultSys full({.write = 1, .err = ENOSPC, .persistent = true});
  std::string message;
  EXPECT_FALSE(write(15, false, &message, "", &full));
  EXPECT_EQ(message,
            "clanrank: Can't write report " + (dir / "all.gfx") + ": No space left on device");
  EXPECT_FALSE(testutil::exists(dir / "all.gfx"));
}

// A report linked to a terminal or another character device (one made here,
// never the machine's own) is refused like a FIFO: nothing reaches it.
TEST_F(Reports, CharacterDeviceIsRefused) {
  if (int e = testutil::makedevice(dir / "full", testutil::Device::kFull))
    GTEST_SKIP() << "no device node here: " << std::strerror(e);
  ASSERT_EQ(::symlink((dir / "full").c_str(), (dir / "all.gfx").c_str()), 0);
  std::string message;
  EXPECT_FALSE(write(15, false, &message));
  EXPECT_EQ(message,
            "clanrank: Can't write report " + (dir / "all.gfx") + ": No such device or address");
  struct stat st;
  // lstat looks at the node itself: it must still be a device, not a regular file written in its
  // place through the link.
  ASSERT_EQ(::lstat((dir / "full").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
}  // namespace clanrank
