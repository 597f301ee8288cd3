// Three weeks of a small board, run end to end by the real binary under
// faketime: each week's end keeps the finished week in data/weeks, --week
// renders a kept week's weekly report byte for byte as that week's end
// wrote it, --json writes the reports' rows and every kept week, and the
// web page shows them as the reports do.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "schemacheck.h"
#include "testutil.h"

namespace {

using testutil::dotted;
using testutil::Install;
using testutil::reportrows;
using testutil::Result;
using testutil::User;
using Json = nlohmann::json;

// -l: the all-time rankings, and the weekly ones of the weeks when all five
// groups upload, leave one group out.
constexpr int kRows = 4;
// Week n runs from kMondays[n] to the day before kMondays[n + 1]; the fourth
// is the week in progress when the tests look.
const char* const kMondays[] = {"2027-01-04", "2027-01-11", "2027-01-18", "2027-01-25"};
constexpr int kKept = 3;
// When --week is asked for: the fourth week has ended, and a normal run now
// would end it, keep it and run the command.
const char* const kAfterTheFourthWeek = "2027-02-01 09:00:00";

// Each group's name as the membership file has it (CP437) and as the JSON
// document must give it (UTF-8).
struct GroupName {
  const char* cp437;
  const char* utf8;
};
const GroupName kGroups[] = {{"Elite", "Elite"},
                             {"Crew", "Crew"},
                             {"Se\xa4ores", "Se\xc3\xb1ores"},
                             {"Nova", "Nova"},
                             {"Lurkers", "Lurkers"}};
// users/<n>/group.dat; user 6 belongs to no group but counts in the totals.
const char* const kMemberOf[] = {"Elite", "Elite", "Crew", "Se\xa4ores", "Nova", "Lurkers"};
constexpr int kUsers = 7;

// Bytes each user uploads in each week, half before the mid-week run, half
// after it; the leader changes every week.
const std::uint64_t kUploads[kKept + 1][kUsers] = {
    {5000, 1000, 300000, 70000, 8, 2, 124},
    {100, 100, 2000, 900000, 8000000, 0, 6},
    {4000000000, 0, 10, 20, 30, 40, 0},
    {2, 4, 6, 8, 10, 0, 12},
};

std::string at(const std::string& date, const char* time) {
  return date + " " + time;
}

// "YYYY-MM-DD" of the day `days` after `monday`.
std::string dayof(const char* monday, int days) {
  const std::time_t t = std::time_t{testutil::day(monday) + days} * 86400;
  char day[11];
  std::strftime(day, sizeof day, "%F", std::gmtime(&t));
  return day;
}

std::string cp437of(const std::string& utf8) {
  for (const GroupName& g : kGroups)
    if (utf8 == g.utf8) return g.cp437;
  ADD_FAILURE() << "a name no membership file gives: " << utf8;
  return utf8;
}

// A ranking's rows laid out as the default LINE lays out a report's.
std::vector<std::string> documentrows(const Json& ranking) {
  std::vector<std::string> rows;
  for (const Json& r : ranking.at("rows")) {
    char line[256];
    std::snprintf(line, sizeof line, "%02d. %-31.31s %11.11s %15.15s %15.15s",
                  r.at("rank").get<int>(), cp437of(r.at("name").get<std::string>()).c_str(),
                  dotted(std::to_string(r.at("members").get<unsigned>())).c_str(),
                  dotted(std::to_string(r.at("files").get<unsigned>())).c_str(),
                  dotted(r.at("bytes_text").get<std::string>()).c_str());
    rows.emplace_back(line);
  }
  return rows;
}

// What one run of the binary left: its reports and its JSON document.
struct Outcome {
  std::string when;
  std::string weekgfx, weektxt, alltxt, json;
};

std::vector<std::string> keptfirsts(const Json& doc) {
  std::vector<std::string> firsts;
  for (const Json& w : doc.at("weeks")) firsts.push_back(w.at("first").get<std::string>());
  return firsts;
}

using testutil::changes;
using testutil::snapshot;
using testutil::Tree;

std::int64_t mtimens(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A checker script under python3, bounded in time; its status (77 when what
// it needs is not installed) and everything it printed.
Result runpython(const std::vector<std::string>& args) {
  testutil::TempDir io;
  std::string command = "timeout -k 5 50 python3";
  for (const std::string& a : args) command += " " + quoted(a);
  command += " >" + quoted(io / "out") + " 2>&1 <" + quoted(io / "in");
  testutil::writefile(io / "in", "");
  Result r = testutil::shell(command);
  if (r.status >= 128) r.status = -1;
  r.out = testutil::readfile(io / "out");
  return r;
}

class ThreeWeeks : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t g = 0; g < std::size(kMemberOf); ++g)
      in_.group(static_cast<int>(g), std::string(kMemberOf[g]) + "\n");
    in_.config("MSGCOM 'echo %g >>" + in_.path("posted") + "'\n");
    testutil::makedirs(in_.path("display"));
    testutil::makedirs(in_.path("out"));  // where --week writes
    for (int u = 0; u < kUsers; ++u)
      board_.push_back({.ulbytes = 1000u * (u + 1), .dlbytes = 77u * u, .stamp = 100u + u});
    in_.users(board_);

    run(at(kMondays[0], "10:00:00"));  // the first run: it writes the base
    for (int w = 0; w < kKept + 1; ++w) {
      upload(w);
      run(at(dayof(kMondays[w], 2), "10:00:00"));  // Wednesday
      if (w == kKept) break;
      upload(w);
      basebeforeend_[w] = in_.read("data/clanrank.week");
      weekend_[w] = run(at(kMondays[w + 1], "00:30:00"));
      keptmtime_[w] = mtimens(keptpath(w));
    }
  }

  void upload(int week) {
    for (int u = 0; u < kUsers; ++u) {
      board_[u].ulbytes += kUploads[week][u] / 2;
      board_[u].ulfiles = static_cast<std::uint16_t>(board_[u].ulfiles + (kUploads[week][u] > 0));
      board_[u].dlbytes += 3 * u;
      board_[u].dlfiles = static_cast<std::uint16_t>(board_[u].dlfiles + 1);
    }
    in_.users(board_);
  }

  std::vector<std::string> runargs() const {
    return {"-l", std::to_string(kRows),    "-o",     in_.path("display/all"),
            "-w", in_.path("display/week"), "--json", in_.path("display/clanrank.json")};
  }

  Outcome run(const std::string& when) {
    Result r = testutil::runbinary(runargs(), in_.root(), when);
    EXPECT_EQ(r.status, 0) << when << ": " << r.err;
    EXPECT_EQ(r.err, "") << when;
    runs_.push_back({when, in_.read("display/week.gfx"), in_.read("display/week.txt"),
                     in_.read("display/all.txt"), in_.read("display/clanrank.json")});
    return runs_.back();
  }

  std::string keptpath(int w) const { return in_.path("data/weeks/") + kMondays[w]; }

  // --week with `day`, its reports at out/<name>, the JSON too when asked.
  Result week(const std::string& day, const std::string& name, bool json,
              std::vector<std::string> more = {}) {
    std::vector<std::string> args = {
        "--week", day, "-l", std::to_string(kRows), "-w", in_.path("out/" + name)};
    if (json) args.insert(args.end(), {"--json", in_.path("out/" + name + ".json")});
    args.insert(args.end(), more.begin(), more.end());
    return testutil::runbinary(args, in_.root(), kAfterTheFourthWeek);
  }

  // Both rankings of `doc` are the rows of these reports; the document is
  // valid and lists the kept weeks `kept`, newest first.
  void expectdocument(const std::string& path, const std::string& weektxt,
                      const std::string& alltxt, const std::vector<std::string>& kept) {
    EXPECT_EQ(testutil::schemaerrors(path), "");
    const Json doc = Json::parse(testutil::readfile(path));
    EXPECT_EQ(documentrows(doc.at("weekly")), reportrows(weektxt));
    EXPECT_EQ(documentrows(doc.at("alltime")), reportrows(alltxt));
    EXPECT_EQ(keptfirsts(doc), kept);
  }

  Install in_;
  std::vector<User> board_;
  std::vector<Outcome> runs_;
  Outcome weekend_[kKept];
  std::string basebeforeend_[kKept];
  std::int64_t keptmtime_[kKept] = {};
};

using testutil::le32;

TEST_F(ThreeWeeks, EachWeeksEndKeepsTheFinishedWeek) {
  std::vector<std::string> names = testutil::listdir(in_.path("data/weeks"));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{kMondays[0], kMondays[1], kMondays[2]}));
  std::uint64_t alltime = 0;
  for (int u = 0; u < kUsers; ++u) alltime += 1000u * (u + 1);
  for (int w = 0; w < kKept; ++w) {
    SCOPED_TRACE(kMondays[w]);
    std::uint64_t weekly = 0;
    for (int u = 0; u < kUsers; ++u) weekly += kUploads[w][u] / 2 * 2;
    alltime += weekly;
    const std::string kept = testutil::readfile(keptpath(w));
    const std::int32_t monday = testutil::day(kMondays[w]);
    const std::size_t groups = std::size(kGroups);
    ASSERT_EQ(kept.size(), 112 + 56 * groups);
    EXPECT_EQ(kept.substr(0, 8), "CLANWEEK");
    EXPECT_EQ(kept.substr(8, 4), le32(1));
    EXPECT_EQ(kept.substr(12, 4), le32(112));
    EXPECT_EQ(kept.substr(16, 4), le32(monday));
    EXPECT_EQ(kept.substr(20, 4), le32(monday + 6));
    EXPECT_EQ(kept.substr(24, 4), le32(monday + 7));  // closed by the next Monday's run
    EXPECT_EQ(kept.substr(28, 4), le32(static_cast<std::int32_t>(groups)));
    EXPECT_EQ(kept.substr(32, 8), testutil::le(std::size(kMemberOf), 8));
    EXPECT_EQ(kept.substr(40, 8), testutil::le(alltime, 8));
    EXPECT_EQ(kept.substr(72, 8), testutil::le(weekly, 8));
    EXPECT_EQ(kept.substr(104, 8), std::string(8, '\0'));
  }
  std::string posts;
  for (int w = 0; w < kKept; ++w) posts += in_.path("display/week.gfx") + "\n";
  EXPECT_EQ(in_.read("posted"), posts);  // one post per week's end, none before
}

// Any day of a kept week, and "last", renders what that week's end wrote;
// and nothing else: no other file, no kept week, no command, even though a
// normal run now would end the fourth week.
TEST_F(ThreeWeeks, WeekRendersWhatTheWeeksEndWrote) {
  struct Case {
    std::string day;
    int week;
    bool json;
    bool withalltime;  // -o too, which --week must leave alone
  };
  std::vector<Case> cases;
  for (int w = 0; w < kKept; ++w) {
    for (int offset : {0, 3, 6})
      cases.push_back({dayof(kMondays[w], offset), w, offset == 3, offset == 6});
  }
  cases.push_back({"last", kKept - 1, true, false});
  const std::vector<std::string> kept = {kMondays[2], kMondays[1], kMondays[0]};
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.day);
    const std::string name = "w" + std::to_string(n);
    const Tree before = snapshot(in_.root());
    std::vector<std::string> more;
    if (c.withalltime) more = {"-o", in_.path("display/all")};
    const Result r = week(c.day, name, c.json, more);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(in_.read("out/" + name + ".gfx"), weekend_[c.week].weekgfx);
    EXPECT_EQ(in_.read("out/" + name + ".txt"), weekend_[c.week].weektxt);
    std::string expected = "new: out/" + name + ".gfx\n";
    if (c.json) expected += "new: out/" + name + ".json\n";
    expected += "new: out/" + name + ".txt\n";
    EXPECT_EQ(changes(before, snapshot(in_.root())), expected);
    if (!c.json) continue;
    const std::string doc = in_.path("out/" + name + ".json");
    expectdocument(doc, weekend_[c.week].weektxt, weekend_[c.week].alltxt, kept);
    const Json week = Json::parse(testutil::readfile(doc)).at("week");
    EXPECT_EQ(week.at("first"), kMondays[c.week]);
    EXPECT_EQ(week.at("first"), Json::parse(weekend_[c.week].json).at("week").at("first"));
  }
}

TEST_F(ThreeWeeks, AWeekNeverKeptIsOneLineAndStatusOne) {
  struct Case {
    const char* day;
    const char* why;
    const char* copy = nullptr;  // a copy of the first kept week under this name
  };
  const Case cases[] = {
      {"2027-01-27", "the fourth week, not ended by any run"},
      {"2027-02-02", "a week to come"},
      {"2026-12-31", "before the first run"},
      {"2027-02-09", "a copy of another week under its name", "2027-02-08"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.copy)
      testutil::writefile(in_.path("data/weeks/") + c.copy, testutil::readfile(keptpath(0)));
    const Tree before = snapshot(in_.root());
    const Result r = week(c.day, "missing", true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("clanrank: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(changes(before, snapshot(in_.root())), "");
  }
  Install fresh;  // no week ever kept: "last" names none
  fresh.users(board_);
  const Result r = testutil::runbinary({"--week", "last", "-w", fresh.path("week")}, fresh.root(),
                                       kAfterTheFourthWeek);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("clanrank: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(testutil::exists(fresh.path("week.gfx")));
}

// A week's end that is run again (its new base could not be written, say)
// finds the week kept and leaves the first copy, though the board has moved.
TEST_F(ThreeWeeks, AKeptWeekIsNeverRewritten) {
  std::string kept[kKept];
  for (int w = 0; w < kKept; ++w) kept[w] = testutil::readfile(keptpath(w));
  upload(kKept);
  testutil::writefile(in_.path("data/clanrank.week"), basebeforeend_[kKept - 1]);
  const Outcome again = run(at(kMondays[kKept], "12:00:00"));
  EXPECT_NE(again.weektxt, weekend_[kKept - 1].weektxt);  // the board did move
  for (int w = 0; w < kKept; ++w) {
    SCOPED_TRACE(kMondays[w]);
    EXPECT_EQ(testutil::readfile(keptpath(w)), kept[w]);
    EXPECT_EQ(mtimens(keptpath(w)), keptmtime_[w]);
  }
  ASSERT_EQ(week("last", "last", false).status, 0);
  EXPECT_EQ(in_.read("out/last.txt"), weekend_[kKept - 1].weektxt);
}

// Every run's document: valid, both rankings the rows of the reports that
// run wrote, the kept weeks so far newest first, the week it shows.
TEST_F(ThreeWeeks, EveryRunsJsonIsItsReportsRows) {
  testutil::TempDir dir;
  int keptsofar = 0;
  for (std::size_t n = 0; n < runs_.size(); ++n) {
    const Outcome& o = runs_[n];
    SCOPED_TRACE(o.when);
    const bool weekend = o.when.ends_with("00:30:00");
    keptsofar += weekend;
    std::vector<std::string> kept;
    for (int w = keptsofar - 1; w >= 0; --w) kept.push_back(kMondays[w]);
    const std::string path = dir / ("run" + std::to_string(n) + ".json");
    testutil::writefile(path, o.json);
    expectdocument(path, o.weektxt, o.alltxt, kept);
    // A week's end shows the week it finished, as its weekly report does.
    const int shown = weekend ? keptsofar - 1 : keptsofar;
    const Json week = Json::parse(o.json).at("week");
    EXPECT_EQ(week.at("first"), kMondays[shown]);
    EXPECT_EQ(week.at("last"), dayof(kMondays[shown], 6));
  }
}

// The web page beside the last run's document shows this week and each
// kept week as the reports do (tests/system/web/check_page.py).
TEST_F(ThreeWeeks, PageShowsEachWeekAsItsReports) {
  testutil::TempDir site;
  testutil::writefile(site / "index.html",
                      testutil::readfile(CLANRANK_SOURCE_DIR "/examples/web/index.html"));
  testutil::writefile(site / "clanrank.json", runs_.back().json);
  std::vector<std::string> args = {CLANRANK_SOURCE_DIR "/tests/system/web/check_page.py",
                                   site.path(),
                                   "--json",
                                   "clanrank.json",
                                   "--weekly",
                                   in_.path("display/week.txt"),
                                   "--alltime",
                                   in_.path("display/all.txt")};
  testutil::TempDir reports;
  for (int w = 0; w < kKept; ++w) {
    const std::string weekly = reports / (std::string(kMondays[w]) + "-week.txt");
    const std::string alltime = reports / (std::string(kMondays[w]) + "-all.txt");
    testutil::writefile(weekly, weekend_[w].weektxt);
    testutil::writefile(alltime, weekend_[w].alltxt);
    args.insert(args.end(), {"--week", kMondays[w], weekly, alltime});
  }
  const Result r = runpython(args);
  if (r.status == 77) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
}

// The recipe for a plain HTML copy of the ANSI report, on a real weekly
// report with a CP437 name (tests/system/web/check_aha.py).
TEST_F(ThreeWeeks, HtmlCopyOfARealReport) {
  testutil::TempDir reports;
  testutil::writefile(reports / "week.gfx", weekend_[1].weekgfx);
  testutil::writefile(reports / "week.txt", weekend_[1].weektxt);
  ASSERT_NE(weekend_[1].weektxt.find("Se\xa4ores"), std::string::npos);
  const Result r = runpython({CLANRANK_SOURCE_DIR "/tests/system/web/check_aha.py",
                              CLANRANK_SOURCE_DIR, reports / "week.gfx", reports / "week.txt"});
  if (r.status == 77) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
