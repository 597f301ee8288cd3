// Whole runs with --json, in-process on a pinned day: the configuration's
// BOARD goes into the document and nowhere else, and the kept weeks the
// document lists are the whole ones whose contents are the weeks their
// names say, read as they stand in data/weeks whatever else stands there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "inprocess.h"
#include "schemacheck.h"
#include "testutil.h"

namespace {

using testutil::Install;
using testutil::KeptGroup;
using testutil::Result;
using Json = nlohmann::ordered_json;

const std::int32_t kMonday = testutil::day("2026-12-21");
const std::int32_t kWednesday = kMonday + 2;

// Three users in two groups, with this week's base.
void smallboard(Install& in) {
  in.users(
      {{.ulbytes = 900, .stamp = 1}, {.ulbytes = 500, .stamp = 2}, {.ulbytes = 70, .stamp = 3}});
  in.weekbase(kMonday, {{.ulbytes = 800, .stamp = 1}, {.ulbytes = 100, .stamp = 2}, {.stamp = 3}});
  in.group(0, "Elite\n");
  in.group(1, "Crew\n");
  in.group(2, "crew\n");
}

std::vector<std::string> runargs(const Install& in) {
  return {"-o", in.path("all"), "-w", in.path("week"), "--json", in.path("rankings.json")};
}

TEST(JsonRun, TheBoardsNameGoesIntoTheDocumentAlone) {
  struct {
    std::string config;  // the keys beside the templates below
    std::string board;   // as it stands in the document's text
  } cases[] = {
      {"", R"("board":"")"},
      {"BOARD 'The Dungeon'\n", R"("board":"The Dungeon")"},
      {"BOARD '\x1b]0;title\x07\x80lite \"BBS\"\\'\n",
       "\"board\":\"\\u001b]0;title\\u0007\xc3\x87lite \\\"BBS\\\"\\\\\""},
      {"BOARD 'two\nlines'\n", R"("board":"two\nlines")"},
      {"BOARD ''\n", R"("board":"")"},
      {"; BOARD 'commented out'\n", R"("board":"")"},
      {"BOARD 'first'\nBOARD 'second'\n", R"("board":"first")"},
  };
  const std::string templates = "HEADER 'Top\n'\nLINE '%ld %s %s\n'\nFOOTER 'F %s\n'\n";
  std::string reports[4];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    Install in;
    smallboard(in);
    in.config(templates + c.config);
    Result r = testutil::runinprocess(runargs(in), in.root(), kWednesday);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string doc = in.read("rankings.json");
    EXPECT_NE(doc.find("\"generated\":"), std::string::npos);
    EXPECT_NE(doc.find(c.board + ",\"rows\":15,\"week\":"), std::string::npos) << doc;
    EXPECT_EQ(testutil::schemaerrors(in.path("rankings.json")), "");
    // The reports are the same bytes whatever the board is called.
    const std::string now[] = {in.read("all.gfx"), in.read("all.txt"), in.read("week.gfx"),
                               in.read("week.txt")};
    for (int f = 0; f < 4; ++f) {
      if (reports[f].empty()) reports[f] = now[f];
      EXPECT_EQ(now[f], reports[f]) << f;
    }
  }
}

TEST(JsonRun, CheckKnowsTheBoardKey) {
  Install in;
  smallboard(in);
  in.config("BOARD 'The Dungeon'\nBORD 'typo'\n");
  Result r = testutil::runinprocess({"--check", "-o", in.path("all")}, in.root(), kWednesday);
  EXPECT_NE(r.out.find("from the file: BOARD; built in: HEADER, LINE, FOOTER, MSGCOM\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("line 2: BORD ' is no key; did you mean BOARD '?\n"), std::string::npos)
      << r.out;
}

// A week as kept at its end, named after `monday`.
void keep(Install& in, const std::string& monday, const std::vector<KeptGroup>& groups,
          std::int32_t first = 0) {
  const std::int32_t day = first != 0 ? first : testutil::day(monday);
  const std::int32_t sunday = testutil::day(monday) + 6;
  testutil::makedirs(in.path("data/weeks"));
  testutil::writefile(in.path("data/weeks/" + monday),
                      testutil::keptweekbytes(day, sunday, sunday + 1, groups));
}

TEST(JsonRun, TheKeptWeeksListedAreTheWholeOnesTheirNamesSay) {
  Install in;
  smallboard(in);
  keep(in, "2026-12-14", {{.name = "Elite", .wulbytes = 30}, {.name = "crew", .wulbytes = 20}});
  // A board's first week, begun on its Thursday: its name is its Monday's.
  keep(in, "2026-12-07", {{.name = "CREW", .wulbytes = 50}, {.name = "Elite", .wulbytes = 10}},
       testutil::day("2026-12-10"));
  testutil::writefile(in.path("data/weeks/2026-11-30"), "CLANWEEK, cut short");
  // A copy of a week under another week's name.
  testutil::writefile(in.path("data/weeks/2026-11-23"), in.read("data/weeks/2026-12-14"));
  // No kept week either: a FIFO nobody writes to, a directory, a name of
  // another day than a Monday.
  ASSERT_EQ(::mkfifo(in.path("data/weeks/2026-11-16").c_str(), 0644), 0);
  testutil::makedirs(in.path("data/weeks/2026-11-09"));
  testutil::writefile(in.path("data/weeks/2026-11-03"), in.read("data/weeks/2026-12-14"));

  std::vector<std::string> check = runargs(in);
  check.insert(check.begin(), "--check");
  const Result checked = testutil::runinprocess(check, in.root(), kWednesday);
  EXPECT_NE(
      checked.out.find("json: 2 kept weeks of " + in.path("data/weeks") + " in the document\n"),
      std::string::npos)
      << checked.out;
  Result r = testutil::runinprocess(runargs(in), in.root(), kWednesday);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testutil::schemaerrors(in.path("rankings.json")), "");
  const Json doc = Json::parse(in.read("rankings.json"));
  ASSERT_EQ(doc["weeks"].size(), 2u);
  EXPECT_EQ(doc["weeks"][0]["first"], "2026-12-14");
  EXPECT_EQ(doc["weeks"][1]["first"], "2026-12-10");
  // This week: Crew 400 + 70, Elite 100.
  const Json& now = doc["weekly"]["rows"];
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0]["name"], "Crew");
  EXPECT_EQ(now[0]["previous_rank"], 2);  // "crew" the week before
  EXPECT_EQ(now[1]["name"], "Elite");
  EXPECT_EQ(now[1]["previous_rank"], 1);
  const Json& before = doc["weeks"][0]["weekly"]["rows"];
  EXPECT_EQ(before[0]["previous_rank"], 2);  // Elite
  EXPECT_EQ(before[1]["previous_rank"], 1);  // crew, "CREW" the week before
  for (const Json& row : doc["weeks"][1]["weekly"]["rows"])
    EXPECT_EQ(row["previous_rank"], nullptr);
  ASSERT_EQ(doc["years"].size(), 1u);
  EXPECT_EQ(doc["years"][0]["year"], "2026");
  ASSERT_EQ(doc["years"][0]["months"].size(), 1u);
  EXPECT_EQ(doc["years"][0]["months"][0]["month"], "2026-12");
  EXPECT_EQ(doc["years"][0]["months"][0]["weeks"], 2);
  const Json& month = doc["years"][0]["months"][0]["weekly"]["rows"];
  ASSERT_EQ(month.size(), 2u);
  EXPECT_EQ(month[0]["name"], "crew");  // as the latest week spells it
  EXPECT_EQ(month[0]["bytes"], 70);
  EXPECT_EQ(month[1]["bytes"], 40);
}

}  // namespace
