// Three months of a board, run every Monday by the real binary under
// faketime: --month and --year rank the kept weeks of a month or a year,
// their figures the sums of the weekly reports' rows of those weeks (a week
// counting in the month of its Thursday), added up here from the weekly
// .txt reports themselves; the JSON document's previous ranks are the ranks
// of the week before; and the example cron line posts last month's
// ranking on the first Monday of a month, and on no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fixtures.h"
#include "testutil.h"

namespace {

using testutil::Install;
using testutil::Result;
using Json = nlohmann::json;

constexpr int kUsers = 6;
// users/<n>/group.dat; user 5 is in no group until it joins Crew (below).
const char* const kGroupOf[kUsers] = {"Elite", "Elite", "Crew", "Nova", "Lurkers", nullptr};
// The first run is on Monday 2026-11-30; one run each Monday after it, the
// last on 2027-03-08, keeps the weeks of 2026-11-30 to 2027-03-01.
const std::int32_t kFirstMonday = testutil::day("2026-11-30");
constexpr int kRuns = 15;
// Before this run, user 5 joins Crew: February's last weeks show Crew with
// two members, its first week with one.
constexpr int kJoinsAt = 11;  // 2027-02-15
const char* const kAfterAll = "2027-03-09 12:00:00";

std::string dateof(std::int32_t day) {
  const std::time_t t = std::time_t{day} * 86400;
  char text[11];
  std::strftime(text, sizeof text, "%F", std::gmtime(&t));
  return text;
}

// What user `u` uploads in the week that starts on Monday `week` (0 the
// first): bytes that differ for every group and week, and a few files.
std::uint64_t bytesup(int week, int u) {
  return static_cast<std::uint64_t>((week * 7 + u * 13) % 23 + 1) * 1000 * (u + 1) + week;
}
std::uint16_t filesup(int week, int u) {
  return static_cast<std::uint16_t>((week + u) % 3 + 1);
}

std::uint64_t undotted(const std::string& figure) {
  std::uint64_t n = 0;
  for (char c : figure)
    if (c >= '0' && c <= '9') n = n * 10 + static_cast<std::uint64_t>(c - '0');
  return n;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

// One row of a report made with the default LINE, "%02ld. %-31.31s
// %11.11s %15.15s %15.15s", and the footer's uploaded bytes.
struct Row {
  std::string name;
  std::uint64_t members = 0, files = 0, bytes = 0;
  bool operator==(const Row&) const = default;
};

std::vector<Row> rowsof(const std::string& report) {
  std::vector<Row> rows;
  for (const std::string& line : testutil::reportrows(report)) {
    EXPECT_GE(line.size(), 79u) << line;
    if (line.size() < 79) continue;
    rows.push_back({trimmed(line.substr(4, 31)), undotted(line.substr(36, 11)),
                    undotted(line.substr(48, 15)), undotted(line.substr(64, 15))});
  }
  return rows;
}

std::uint64_t uploadedbytes(const std::string& report) {
  const std::string key = "Uploaded Bytes: ";
  const std::size_t at = report.find(key);
  EXPECT_NE(at, std::string::npos) << report;
  return at == std::string::npos ? 0 : undotted(report.substr(at + key.size(), 14));
}

void PrintTo(const Row& r, std::ostream* out) {
  *out << r.name << " " << r.members << " " << r.files << " " << r.bytes;
}

// The month or year ("2027-01", "2027") a week belongs to: its Thursday's.
bool belongs(std::int32_t monday, const std::string& period) {
  return dateof(monday + 3).rfind(period, 0) == 0;
}

// The period's ranking as the weekly reports of its weeks add up: bytes and
// files summed by group, members as the latest week shows them, best first.
std::vector<Row> summed(const std::map<std::int32_t, std::string>& weekly,
                        const std::string& period) {
  std::map<std::string, Row> groups;
  for (const auto& [monday, report] : weekly) {  // oldest first: the latest members win
    if (!belongs(monday, period)) continue;
    for (const Row& r : rowsof(report)) {
      Row& g = groups[r.name];
      g.name = r.name;
      g.members = r.members;
      g.files += r.files;
      g.bytes += r.bytes;
    }
  }
  std::vector<Row> rows;
  for (const auto& [name, r] : groups) rows.push_back(r);
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.bytes > b.bytes; });
  for (std::size_t i = 1; i < rows.size(); ++i)
    EXPECT_NE(rows[i].bytes, rows[i - 1].bytes) << "the fixture must rank without ties";
  return rows;
}

struct Board {
  Install in;
  std::vector<testutil::User> users;
  std::map<std::int32_t, std::string> weekly;  // each kept week's weekly .txt, by its Monday
  std::string posted;                          // what the cron line posted
  std::string cronerr;                         // and said
};

std::vector<std::string> runargs(const Install& in) {
  return {"-l", "100", "-o", in.path("display/all"), "-w", in.path("display/week")};
}

// The example cron file's line for last month's bulletin, as sh runs it
// here: this board's paths, the built binary, a posting tool that records.
std::string cronline(const Install& in) {
  std::ifstream file(std::string(CLANRANK_SOURCE_DIR) + "/examples/cron.d/clanrank");
  std::string line, found;
  while (std::getline(file, line))
    if (line.find("--month") != std::string::npos && line[0] != '#') found = line;
  EXPECT_FALSE(found.empty()) << "no --month line in the example cron file";
  std::istringstream fields(found);
  std::string field;
  for (int i = 0; i < 6; ++i) fields >> field;  // minute, hour, day, month, weekday, user
  std::string command;
  std::getline(fields, command);
  auto replace = [&](const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = command.find(from, at)) != std::string::npos; at += to.size())
      command.replace(at, from.size(), to);
  };
  replace("\\%", "%");
  replace("/usr/bin/clanrank", CLANRANK_BIN);
  replace("/srv/bbs/bin/post", in.path("bin/post"));
  replace("/srv/bbs/display", in.path("display"));
  return command;
}

// The cron line's own schedule: its minute, its hour and its days of the
// week (0 and 7 Sunday).
struct CronTimes {
  int minute = -1, hour = -1;
  std::vector<int> weekdays;
};

CronTimes crontimes() {
  std::ifstream file(std::string(CLANRANK_SOURCE_DIR) + "/examples/cron.d/clanrank");
  CronTimes t;
  for (std::string line; std::getline(file, line);) {
    if (line.find("--month") == std::string::npos || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string day, month, weekdays;
    fields >> t.minute >> t.hour >> day >> month >> weekdays;
    std::istringstream list(weekdays);
    for (std::string w; std::getline(list, w, ',');) t.weekdays.push_back(std::stoi(w) % 7);
  }
  return t;
}

Result runcron(const Install& in, const std::string& when) {
  std::vector<std::string> env = testutil::runenvironment(in.root());
  for (const std::string& v : testutil::faketimeenv(when)) env.push_back(v);
  return testutil::Running(testutil::Running::Exactly{}, {"/bin/sh", "-c", cronline(in)}, env)
      .wait();
}

// Fifteen Mondays of runs, the uploads of each week made before the run
// that ends it; with `cron`, the cron line tried after each run.
void threemonths(Board* b, bool cron = false) {
  Install& in = b->in;
  for (int u = 0; u < kUsers; ++u) b->users.push_back({.stamp = static_cast<std::uint32_t>(u + 1)});
  in.users(b->users);
  for (int u = 0; u < kUsers; ++u)
    if (kGroupOf[u]) in.group(u, std::string(kGroupOf[u]) + "\n");
  testutil::makedirs(in.path("display"));
  testutil::makedirs(in.path("bin"));
  testutil::writefile(in.path("bin/post"), "#!/bin/sh\ncat >>" + in.path("posted") + "\n");
  testutil::chmodpath(in.path("bin/post"), 0755);
  for (int run = 0; run < kRuns; ++run) {
    const std::int32_t monday = kFirstMonday + 7 * run;
    if (run > 0) {
      for (int u = 0; u < kUsers; ++u) {
        b->users[u].ulbytes += bytesup(run - 1, u);
        b->users[u].ulfiles = static_cast<std::uint16_t>(b->users[u].ulfiles + filesup(run - 1, u));
      }
      in.users(b->users);
    }
    if (run == kJoinsAt) in.group(5, "Crew\n");
    const std::string when = dateof(monday) + " 00:20:00";
    const Result r = testutil::runbinary(runargs(in), in.root(), when);
    ASSERT_EQ(r.status, 0) << when << ": " << r.err;
    if (run > 0) b->weekly[monday - 7] = in.read("display/week.txt");
    if (cron) b->cronerr += runcron(in, dateof(monday) + " 00:30:00").err;
  }
  b->posted = testutil::exists(in.path("posted")) ? in.read("posted") : "";
}

Result period(const Install& in, const char* option, const char* which,
              const std::string& base = "display/period") {
  return testutil::runbinary({"-l", "100", option, which, "-w", in.path(base)}, in.root(),
                             kAfterAll);
}

TEST(Months, EachMonthAndYearIsTheSumOfItsWeeksReports) {
  Board b;
  threemonths(&b);
  ASSERT_EQ(b.weekly.size(), static_cast<std::size_t>(kRuns - 1));
  const struct {
    const char* option;
    const char* which;
    std::size_t weeks;
  } cases[] = {{"--month", "2026-12", 5}, {"--month", "2027-01", 4}, {"--month", "2027-02", 4},
               {"--month", "2027-03", 1}, {"--year", "2026", 5},     {"--year", "2027", 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.which);
    std::size_t weeks = 0;
    std::uint64_t total = 0;
    for (const auto& [monday, report] : b.weekly) {
      if (!belongs(monday, c.which)) continue;
      ++weeks;
      total += uploadedbytes(report);
    }
    ASSERT_EQ(weeks, c.weeks);
    const Result r = period(b.in, c.option, c.which);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string txt = b.in.read("display/period.txt");
    EXPECT_EQ(rowsof(txt), summed(b.weekly, c.which));
    EXPECT_EQ(uploadedbytes(txt), total);
  }
  // Crew's members are as February's last week shows them, not a sum.
  ASSERT_EQ(period(b.in, "--month", "2027-02").status, 0);
  bool crew = false;
  for (const Row& r : rowsof(b.in.read("display/period.txt"))) {
    if (r.name != "Crew") continue;
    crew = true;
    EXPECT_EQ(r.members, 2u);
  }
  EXPECT_TRUE(crew);

  // A month of one kept week is that week's report, byte for byte; a copy
  // of another week under a March Monday's name is no week of March, as
  // the JSON document's months have it too.
  testutil::writefile(b.in.path("data/weeks/2027-03-15"), b.in.read("data/weeks/2027-02-08"));
  const Result march = period(b.in, "--month", "2027-03");
  ASSERT_EQ(march.status, 0);
  EXPECT_EQ(march.err, "clanrank: Left out the kept week " + b.in.path("data/weeks/2027-03-15") +
                           ", damaged or holding another week than its name says: Invalid "
                           "argument\n");
  ASSERT_EQ(
      testutil::runbinary({"-l", "100", "--week", "2027-03-01", "-w", b.in.path("display/kept")},
                          b.in.root(), kAfterAll)
          .status,
      0);
  EXPECT_EQ(b.in.read("display/period.gfx"), b.in.read("display/kept.gfx"));
  EXPECT_EQ(b.in.read("display/period.txt"), b.in.read("display/kept.txt"));
}

TEST(Months, APeriodWithoutKeptWeeksAndWhatCheckSays) {
  Board b;
  threemonths(&b);
  const Result none = period(b.in, "--month", "2025-06", "display/none");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "clanrank: No week of 2025-06 kept in " + b.in.path("data/weeks") +
                          ": No such file or directory\n");
  EXPECT_FALSE(testutil::exists(b.in.path("display/none.txt")));
  const Result check = testutil::runbinary(
      {"--check", "--year", "2026", "-w", b.in.path("display/year")}, b.in.root(), kAfterAll);
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("kept weeks: " + b.in.path("data/weeks") +
                           ": 2026: 5 weeks, 2026-11-30 to 2027-01-03\n"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("report: " + b.in.path("display/year.gfx") + ": created\n"),
            std::string::npos)
      << check.out;
  EXPECT_FALSE(testutil::exists(b.in.path("display/year.gfx")));
}

// Each weekly row's previous rank is its group's rank in the kept week
// before, or null; and the document's months are --month's rankings.
TEST(Months, TheDocumentsPreviousRanksAndMonths) {
  Board b;
  threemonths(&b);
  std::vector<std::string> args = runargs(b.in);
  args.insert(args.end(), {"--json", b.in.path("display/r.json")});
  ASSERT_EQ(testutil::runbinary(args, b.in.root(), kAfterAll).status, 0);
  const Json doc = Json::parse(b.in.read("display/r.json"));
  const Json& weeks = doc.at("weeks");
  ASSERT_EQ(weeks.size(), static_cast<std::size_t>(kRuns - 1));
  auto rankin = [](const Json& ranking, const std::string& name) -> Json {
    for (const Json& r : ranking.at("rows"))
      if (r.at("name") == name) return r.at("rank");
    return nullptr;
  };
  for (std::size_t i = 0; i < weeks.size(); ++i) {
    SCOPED_TRACE(weeks[i].at("first").get<std::string>());
    for (const Json& r : weeks[i].at("weekly").at("rows")) {
      const Json before =
          i + 1 < weeks.size() ? rankin(weeks[i + 1].at("weekly"), r.at("name")) : Json(nullptr);
      EXPECT_EQ(r.at("previous_rank"), before) << r.at("name");
    }
  }
  for (const Json& r : doc.at("weekly").at("rows"))
    EXPECT_EQ(r.at("previous_rank"), rankin(weeks[0].at("weekly"), r.at("name")));
  // February in the document, as --month ranks it.
  ASSERT_EQ(period(b.in, "--month", "2027-02").status, 0);
  std::vector<Row> february;
  for (const Json& year : doc.at("years"))
    for (const Json& month : year.at("months"))
      if (month.at("month") == "2027-02")
        for (const Json& r : month.at("weekly").at("rows"))
          february.push_back({r.at("name"), r.at("members"), r.at("files"),
                              std::stoull(r.at("bytes_text").get<std::string>())});
  EXPECT_EQ(february, rowsof(b.in.read("display/period.txt")));
}

// The example cron line posts each month on the first Monday of the next:
// December on 2027-01-04, January on 2027-02-01, February on 2027-03-01; on
// 2026-12-07 it finds no week of November, this board's first month, and
// says so; on every other Monday it does nothing.
TEST(Months, TheCronLinePostsLastMonthOnTheFirstMonday) {
  Board b;
  threemonths(&b, true);
  EXPECT_EQ(b.cronerr, "clanrank: No week of 2026-11 kept in " + b.in.path("data/weeks") +
                           ": No such file or directory\n");
  std::string expected;
  for (const char* month : {"2026-12", "2027-01", "2027-02"}) {
    ASSERT_EQ(period(b.in, "--month", month).status, 0);
    expected += testutil::shell("sed 's/\\x1b\\[[0-9;]*[A-Za-z]//g' '" +
                                b.in.path("display/period.txt") + "'")
                    .out;
  }
  EXPECT_EQ(b.posted, expected);
}

// Weeks and months are UTC days, and cron keeps local time: wherever the
// board is, the line posts each month once, on the first Monday of the next
// in UTC, after that Monday's first run has kept the month's last week.
TEST(Months, TheCronLinePostsEachMonthOnceInEveryTimeZone) {
  Board b;
  threemonths(&b);
  const CronTimes when = crontimes();
  ASSERT_GE(when.minute, 0);
  ASSERT_FALSE(when.weekdays.empty());
  for (const char* tz : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata",
                         "Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
    SCOPED_TRACE(tz);
    if (!testutil::exists(std::string("/usr/share/zoneinfo/") + tz)) {
      ADD_FAILURE() << "no zone " << tz << " (apt-get install tzdata)";
      continue;
    }
    std::vector<std::string> posts;  // the UTC times of the runs that posted
    std::string errors;
    for (std::int32_t day = kFirstMonday; day < kFirstMonday + 7 * kRuns; ++day) {
      const int weekday = static_cast<int>((day + 4) % 7);  // 1970-01-01 was a Thursday
      if (std::find(when.weekdays.begin(), when.weekdays.end(), weekday) == when.weekdays.end())
        continue;
      char local[32];
      std::snprintf(local, sizeof local, "%s %02d:%02d:00", dateof(day).c_str(), when.hour,
                    when.minute);
      // The moment cron starts the line there; the line itself keeps UTC.
      const Result utc = testutil::shell("date -u -d 'TZ=\"" + std::string(tz) + "\" " + local +
                                         "' '+%Y-%m-%d %H:%M:%S %a'");
      ASSERT_EQ(utc.status, 0) << utc.err;
      const std::string moment = utc.out.substr(0, 19);
      const std::string before = testutil::exists(b.in.path("posted")) ? b.in.read("posted") : "";
      errors += runcron(b.in, moment).err;
      const std::string after = testutil::exists(b.in.path("posted")) ? b.in.read("posted") : "";
      if (after != before) posts.push_back(utc.out.substr(20, 3) + " " + moment.substr(0, 16));
    }
    // December on 2027-01-04, January on 2027-02-01, February on 2027-03-01;
    // on 2026-12-07 it finds no week of November, and says so once.
    ASSERT_EQ(posts.size(), 3u) << testing::PrintToString(posts);
    const char* const mondays[] = {"Mon 2027-01-04", "Mon 2027-02-01", "Mon 2027-03-01"};
    for (std::size_t i = 0; i < posts.size(); ++i)
      EXPECT_EQ(posts[i].substr(0, 14), mondays[i]) << posts[i];
    EXPECT_EQ(errors, "clanrank: No week of 2026-11 kept in " + b.in.path("data/weeks") +
                          ": No such file or directory\n");
    testutil::writefile(b.in.path("posted"), "");
  }
}

}  // namespace
