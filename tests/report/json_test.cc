/*
 * Tests the rankings JSON document, built from a group table for the current week and a list of
 * kept weeks. Small helpers make the records, tables and weeks; the fixture's render turns them
 * into text and checks it against the schema, after which a test compares the bytes or parses
 * them. Later tests also drive the piecewise writer and the repeatable content directly, with week
 * sources and sinks that count calls or fail on purpose. The last test breaks a valid document in
 * one place at a time and expects the schema check to object.
 */
#include "report/json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "report/cp437.h"
#include "report/jsoncontent.h"
#include "schemacheck.h"
#include "testutil.h"

namespace clanrank {
namespace {

using testutil::day;
using Json = nlohmann::ordered_json;

// The record's number is not set here; tableof gives it. strncpy copies at most maxgroupname bytes
// and fills the rest of a shorter name with zero bytes.
grouprec group(const char* name, std::uint64_t ulbytes, std::uint64_t wulbytes,
               std::uint16_t ulfiles = 0, std::uint16_t wulfiles = 0, std::uint16_t nmembers = 1) {
  grouprec g;
  std::strncpy(g.name, name, maxgroupname);
  g.ulbytes = ulbytes;
  g.wulbytes = wulbytes;
  g.ulfiles = ulfiles;
  g.wulfiles = wulfiles;
  g.nmembers = nmembers;
  return g;
}

// A kept week that starts on `first` (a Monday) and holds `table`.
KeptWeek keptweek(const char* first, GroupTable table) {
  KeptWeek week;
  week.first = day(first);
  week.last = week.first + 6;
  week.closed = week.first + 7;
  week.table = std::move(table);
  return week;
}

// Each group's number becomes its index in the table. The member count is one per group, whatever
// nmembers says, and the byte and file totals are left for the test to set, so they need not agree
// with the rows.
GroupTable tableof(std::vector<grouprec> gt) {
  GroupTable t;
  for (std::size_t g = 0; g < gt.size(); ++g) gt[g].num = static_cast<std::uint16_t>(g);
  t.gt = std::move(gt);
  t.members = t.gt.size();
  return t;
}

// Every document a test renders is checked against the schema as well.
class RankingsJson : public ::testing::Test {
 protected:
  std::string render(const JsonDocument& doc, const std::vector<KeptWeek>& kept = {}) {
    std::string text = rankingsjson(doc, kept);
    EXPECT_EQ(errorsof(text), "") << text;
    return text;
  }
  // Each text goes to a file of its own, numbered by the counter. An empty result means that no
  // error was found.
  std::string errorsof(const std::string& text) {
    std::string path = dir_ / ("doc" + std::to_string(files_++) + ".json");
    testutil::writefile(path, text);
    return testutil::schemaerrors(path);
  }
  // The document keeps the table's address, not a copy, so the table must live until the last
  // rendering. The generated time falls on the Wednesday of the week set here.
  static JsonDocument week(const GroupTable& table, std::size_t rows = 15) {
    return JsonDocument{.generated = 1798051200,
                        .board = "",
                        .current = {day("2026-12-21"), day("2026-12-27"), &table},
                        .rows = rows};
  }

 private:
  testutil::TempDir dir_;
  int files_ = 0;
};

// The totals are taken from the table's own fields, not added up from the rows: 7000 bytes are
// expected although the rows hold 5000 and 1000. Idle has no amounts and so no row, but counts
// among the 3 groups. Elite has no weekly bytes now, and Crew has no row in the kept week, so
// Crew's previous rank is null. The single kept week also makes up the whole month and year.
TEST_F(RankingsJson, TheWholeDocument) {
  GroupTable now = tableof({group("Elite", 1000, 0, 10, 0, 3), group("Crew", 5000, 300, 50, 3, 2),
                            group("Idle", 0, 0, 0, 0, 1)});
  now.members = 6;
  now.totalulbytes = 7000;
  now.totaldlbytes = 8000;
  now.totalulfiles = 70;
  now.totaldlfiles = 80;
  now.wtotalulbytes = 400;
  now.wtotaldlbytes = 500;
  now.wtotalulfiles = 4;
  now.wtotaldlfiles = 5;
  GroupTable before = tableof({group("Elite", 700, 200, 7, 2, 3)});
  before.members = 3;
  before.totalulbytes = 900;
  before.totaldlbytes = 1000;
  before.totalulfiles = 9;
  before.totaldlfiles = 10;
  before.wtotalulbytes = 200;
  before.wtotaldlbytes = 300;
  before.wtotalulfiles = 2;
  before.wtotaldlfiles = 3;
  JsonDocument doc = week(now);

  EXPECT_EQ(
      render(doc, {keptweek("2026-12-14", before)}),
      R"({"format":"clanrank","version":1,"generated":"2026-12-23T18:40:00Z","board":"","rows":15,)"
      R"("week":{"first":"2026-12-21","last":"2026-12-27"},)"
      R"("alltime":{"rows":[)"
      R"({"rank":1,"name":"Crew","members":2,"files":50,"bytes":5000,"bytes_text":"5000"},)"
      R"({"rank":2,"name":"Elite","members":3,"files":10,"bytes":1000,"bytes_text":"1000"}],)"
      R"("totals":{"groups":3,"members":6,"uploaded_bytes":7000,"uploaded_bytes_text":"7000",)"
      R"("downloaded_bytes":8000,"downloaded_bytes_text":"8000","uploaded_files":70,)"
      R"("downloaded_files":80}},)"
      R"("weekly":{"rows":[)"
      R"({"rank":1,"previous_rank":null,"name":"Crew","members":2,"files":3,"bytes":300,)"
      R"("bytes_text":"300"}],)"
      R"("totals":{"groups":3,"members":6,"uploaded_bytes":400,"uploaded_bytes_text":"400",)"
      R"("downloaded_bytes":500,"downloaded_bytes_text":"500","uploaded_files":4,)"
      R"("downloaded_files":5}},)"
      R"("weeks":[{"first":"2026-12-14","last":"2026-12-20",)"
      R"("alltime":{"rows":[)"
      R"({"rank":1,"name":"Elite","members":3,"files":7,"bytes":700,"bytes_text":"700"}],)"
      R"("totals":{"groups":1,"members":3,"uploaded_bytes":900,"uploaded_bytes_text":"900",)"
      R"("downloaded_bytes":1000,"downloaded_bytes_text":"1000","uploaded_files":9,)"
      R"("downloaded_files":10}},)"
      R"("weekly":{"rows":[)"
      R"({"rank":1,"previous_rank":null,"name":"Elite","members":3,"files":2,"bytes":200,)"
      R"("bytes_text":"200"}],)"
      R"("totals":{"groups":1,"members":3,"uploaded_bytes":200,"uploaded_bytes_text":"200",)"
      R"("downloaded_bytes":300,"downloaded_bytes_text":"300","uploaded_files":2,)"
      R"("downloaded_files":3}}}],)"
      R"("years":[{"year":"2026","months":[{"month":"2026-12","weeks":1,"weekly":{"rows":[)"
      R"({"rank":1,"name":"Elite","members":3,"files":2,"bytes":200,"bytes_text":"200"}],)"
      R"("totals":{"groups":1,"members":3,"uploaded_bytes":200,"uploaded_bytes_text":"200",)"
      R"("downloaded_bytes":300,"downloaded_bytes_text":"300","uploaded_files":2,)"
      R"("downloaded_files":3}}}],)"
      R"("weeks":1,"weekly":{"rows":[)"
      R"({"rank":1,"name":"Elite","members":3,"files":2,"bytes":200,"bytes_text":"200"}],)"
      R"("totals":{"groups":1,"members":3,"uploaded_bytes":200,"uploaded_bytes_text":"200",)"
      R"("downloaded_bytes":300,"downloaded_bytes_text":"300","uploaded_files":2,)"
      R"("downloaded_files":3}}}]})"
      "\n");
}

TEST_F(RankingsJson, ByteCountsBeyondDoublesPrintExactly) {
  // 2^53 + 1 is 9007199254740993, the first whole number a double cannot hold; it would come back
  // ending in 992. A detour through floating point on the way to the text would therefore show.
  const std::uint64_t max = UINT64_MAX, past53 = (std::uint64_t{1} << 53) + 1;
  GroupTable t = tableof({group("Max", max, past53), group("Past", past53, max)});
  t.totalulbytes = max;
  t.totaldlbytes = past53;
  t.wtotalulbytes = past53;
  t.wtotaldlbytes = max;
  t.totalulfiles = max;
  const std::string text = render(week(t));
  for (const char* want : {
           R"("bytes":18446744073709551615,"bytes_text":"18446744073709551615")",
           R"("bytes":9007199254740993,"bytes_text":"9007199254740993")",
           R"("uploaded_bytes":18446744073709551615,"uploaded_bytes_text":"18446744073709551615")",
           R"("downloaded_bytes":9007199254740993,"downloaded_bytes_text":"9007199254740993")",
           R"("uploaded_files":18446744073709551615)",
       }) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
  Json parsed = Json::parse(text);
  EXPECT_EQ(parsed["alltime"]["totals"]["uploaded_bytes"].get<std::uint64_t>(), max);
  EXPECT_EQ(parsed["weekly"]["totals"]["uploaded_bytes"].get<std::uint64_t>(), past53);
}

TEST_F(RankingsJson, NamesAreUnicodeWithEveryControlCharacterEscaped) {
  // Some literals are split because a hex escape takes in each hex digit that follows: \x80 and
  // ele written together would make \x80e one escape.
  struct {
    const char* name;  // CP437 bytes
    const char* json;  // as it must stand between the quotes
  } cases[] = {
      {"\x1b[1;31mRed", "\\u001b[1;31mRed"},
      {"Del\x7f", "Del\\u007f"},
      {"\x7f\x7f", "\\u007f\\u007f"},
      {"\x01\x1f", "\\u0001\\u001f"},
      {"Tab\there", "Tab\\there"},
      {"Q\"uo\\te", "Q\\\"uo\\\\te"},
      {"\x80"
       "ele",
       "\xc3\x87"
       "ele"},  // Ç
      {"Stra\xe1"
       "e",
       "Stra\xc3\x9f"
       "e"},                                     // ß
      {"\xfe Box", "\xe2\x96\xa0 Box"},          // ■
      {"\xdb\xb0", "\xe2\x96\x88\xe2\x96\x91"},  // █░
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    GroupTable t = tableof({group(c.name, 1, 1)});
    const std::string text = render(week(t));
    EXPECT_NE(text.find(std::string("\"name\":\"") + c.json + "\""), std::string::npos) << text;
    // The last byte is left out: it is the newline that ends the document, the one raw control
    // byte allowed.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      ASSERT_TRUE(b >= 0x20 && b != 0x7f) << "raw control byte at " << i;
    }
    // And a JSON reader gets the characters back.
    EXPECT_EQ(Json::parse(text)["weekly"]["rows"][0]["name"].get<std::string>(),
              cp437toutf8(c.name));
  }
}

// Returns the names in row order. On the way it checks that the ranks run 1, 2, 3 without gaps, so
// callers need to compare names only.
std::vector<std::string> namesof(const Json& ranking) {
  std::vector<std::string> names;
  for (std::size_t r = 0; r < ranking["rows"].size(); ++r) {
    EXPECT_EQ(ranking["rows"][r]["rank"].get<std::size_t>(), r + 1);
    names.push_back(ranking["rows"][r]["name"].get<std::string>());
  }
  return names;
}

TEST_F(RankingsJson, RowsAreTheReportsRows) {
  // Equal amounts rank the lower group first, an amount with its top bit set
  // ranks last, a group without any amount is left out.
  GroupTable t = tableof({group("A", 100, 5), group("B", 300, 0), group("C", 300, 5),
                          group("D", 0, 9), group("E", 0x8000000000000000, 0), group("F", 50, 1)});
  using Names = std::vector<std::string>;
  struct {
    std::size_t rows;
    Names alltime, weekly;
  } cases[] = {
      {15, {"B", "C", "A", "F", "E"}, {"D", "A", "C", "F"}},
      {3, {"B", "C", "A"}, {"D", "A", "C"}},
      {1, {"B"}, {"D"}},
      {0, {}, {}},
  };
  // Weekly, D leads with 9, then A before C at 5 each, then F; B and E have no weekly bytes.
  // All-time, E's 2^63 would lead as an unsigned amount but stands last, and D is missing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    Json doc = Json::parse(render(week(t, c.rows)));
    EXPECT_EQ(namesof(doc["alltime"]), c.alltime);
    EXPECT_EQ(namesof(doc["weekly"]), c.weekly);
    // The row limit shortens the lists alone: all six groups stay in the total, even with no rows
    // shown.
    EXPECT_EQ(doc["alltime"]["totals"]["groups"].get<std::size_t>(), 6u);
  }
}

// Groups by weekly amount, in group order; each amount is the group's
// all-time amount too.
using Amounts = std::vector<std::pair<std::string, std::uint64_t>>;

GroupTable weekly(const Amounts& amounts) {
  std::vector<grouprec> gt;
  for (const auto& [name, bytes] : amounts) gt.push_back(group(name.c_str(), bytes, bytes));
  return tableof(std::move(gt));
}

// The weekly row of the group named `name` (as the document spells it).
Json weeklyrow(const Json& rankings, const std::string& name) {
  for (const Json& row : rankings["weekly"]["rows"])
    if (row["name"] == name) return row;
  ADD_FAILURE() << "no weekly row " << name << " in " << rankings.dump();
  return Json::object();
}

// No previous rank is an explicit JSON null, which is not the same as an absent key.
Json rankof(std::optional<std::size_t> rank) {
  return rank ? Json(*rank) : Json(nullptr);
}

TEST_F(RankingsJson, PreviousRankIsTheRankInThePreviousWeeksWeeklyRanking) {
  // The row limit applies to the earlier week as well: with two rows, B's second place there
  // counts, while C's third place is not shown and yields null. Names match as a whole with ASCII
  // case ignored, but \x80 and \x87, the capital and small c with cedilla, stay different.
  struct {
    const char* what;
    Amounts before, now;
    std::size_t rows;
    std::string name;  // CP437
    std::size_t rank;
    std::optional<std::size_t> previous;  // none: null
  } cases[] = {
      {"rose", {{"A", 30}, {"B", 20}, {"C", 10}}, {{"C", 100}, {"A", 50}}, 15, "C", 1, 3},
      {"fell", {{"A", 30}, {"B", 20}, {"C", 10}}, {{"C", 100}, {"A", 50}}, 15, "A", 2, 1},
      {"stayed", {{"A", 30}, {"B", 20}}, {{"A", 40}, {"B", 5}}, 15, "B", 2, 2},
      {"new", {{"A", 30}}, {{"A", 5}, {"New", 9}}, 15, "New", 1, std::nullopt},
      {"idle the week before",
       {{"A", 30}, {"Idle", 0}},
       {{"Idle", 9}},
       15,
       "Idle",
       1,
       std::nullopt},
      {"last row shown", {{"A", 30}, {"B", 20}, {"C", 10}}, {{"B", 100}}, 2, "B", 1, 2},
      {"beyond the rows shown",
       {{"A", 30}, {"B", 20}, {"C", 10}},
       {{"C", 100}},
       2,
       "C",
       1,
       std::nullopt},
      {"tie: the lower group first", {{"A", 10}, {"B", 10}}, {{"B", 1}}, 15, "B", 1, 2},
      {"case folded", {{"ELITE crew", 30}}, {{"elite Crew", 9}}, 15, "elite Crew", 1, 1},
      {"name merely begins the other",
       {{"Elite", 30}},
       {{"Elite2", 9}},
       15,
       "Elite2",
       1,
       std::nullopt},
      {"CP437 letters are other bytes",
       {{"\x80x", 30}},
       {{"\x87x", 9}},
       15,
       "\x87x",
       1,
       std::nullopt},
      {"control bytes match as they are", {{"A\x1b", 30}}, {{"a\x1b", 9}}, 15, "a\x1b", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const GroupTable before = weekly(c.before), now = weekly(c.now);
    const std::string name = cp437toutf8(c.name);
    // As a kept week's row, whose previous week is the next kept week; and
    // as this week's at its end, when the week is the newest kept week too.
    JsonDocument ended = week(now, c.rows);
    // The document's week is now the same as the newest kept week. Its previous week must be that
    // of 2026-12-07; comparing it with its own kept copy would give each group its present rank.
    ended.current = {day("2026-12-14"), day("2026-12-20"), &now};
    const Json doc =
        Json::parse(render(ended, {keptweek("2026-12-14", now), keptweek("2026-12-07", before)}));
    for (const Json* rankings : {&doc, &doc["weeks"][0]}) {
      const Json row = weeklyrow(*rankings, name);
      EXPECT_EQ(row["rank"], c.rank);
      EXPECT_EQ(row["previous_rank"], rankof(c.previous));
    }
    // The oldest kept week has no previous week; all-time rows have no
    // previous rank.
    for (const Json& row : doc["weeks"][1]["weekly"]["rows"])
      EXPECT_EQ(row["previous_rank"], nullptr);
    for (const Json* rankings : {&doc, &doc["weeks"][0], &doc["weeks"][1]})
      for (const Json& row : (*rankings)["alltime"]["rows"])
        EXPECT_FALSE(row.contains("previous_rank"));
  }
}

TEST_F(RankingsJson, ThePreviousWeekIsTheNewestKeptWeekThatStartsBefore) {
  // In the kept week of Monday m, group G ranks as the week's position in
  // the list plus 1: its previous rank tells which week was taken. No week
  // was kept for 2026-11-23; the first week of 2026-11-16 began on its
  // Wednesday, as a board's first week does.
  const char* const mondays[] = {"2026-12-14", "2026-12-07", "2026-11-30", "2026-11-18"};
  std::vector<KeptWeek> kept;
  // Each group above has 100 bytes and pushes G with its 50 down one place. Even at rank 4 G stays
  // within the 15 rows, beyond which its rank would be null.
  for (std::size_t k = 0; k < std::size(mondays); ++k) {
    Amounts amounts;
    for (std::size_t above = 0; above < k; ++above)
      amounts.push_back({"Above " + std::to_string(above), 100});
    amounts.push_back({"G", 50});
    kept.push_back(keptweek(mondays[k], weekly(amounts)));
  }
  // keptweek counted six days on, to 2026-11-24; a week begun on a Wednesday still ends on its
  // Sunday.
  kept.back().last = day("2026-11-22");
  struct {
    const char* first;  // of the document's week, the current one
    std::optional<std::size_t> previous;
  } cases[] = {
      {"2026-12-21", 1},             // a week after the newest kept week
      {"2026-12-14", 2},             // the week's end: the week is the newest kept week
      {"2026-12-07", 3},             // --week of a kept week
      {"2026-11-30", 4},             // the week after a gap
      {"2026-11-23", 4},             // a week never kept
      {"2026-11-18", std::nullopt},  // the oldest kept week
      {"2026-11-09", std::nullopt},  // before every kept week
  };
  const GroupTable now = weekly({{"G", 1}});
  // For 2026-12-07 the week itself is kept, but the newest one that starts earlier is 2026-11-30,
  // at position 2, so 3 is expected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    JsonDocument doc = week(now);
    doc.current.first = day(c.first);
    doc.current.last = day(c.first) + 6;
    const Json parsed = Json::parse(render(doc, kept));
    EXPECT_EQ(weeklyrow(parsed, "G")["previous_rank"], rankof(c.previous));
    // Kept weeks find their previous one in the list, whatever week the document is for: the week
    // at position k finds G at rank k + 2 in the next, and the last finds none.
    for (std::size_t k = 0; k < kept.size(); ++k)
      EXPECT_EQ(weeklyrow(parsed["weeks"][k], "G")["previous_rank"],
                rankof(k + 1 < kept.size() ? std::optional(k + 2) : std::nullopt));
  }
}

// Many kept weeks of many groups: a document of some megabytes.
std::vector<KeptWeek> manyweeks(std::size_t weeks, std::size_t groups) {
  std::vector<KeptWeek> kept;
  for (std::size_t w = 0; w < weeks; ++w) {
    Amounts amounts;
    // The factors scatter the amounts so that the ranking differs from group order, yet is the
    // same in each run. The + 1 keeps amounts above zero, so no group drops out of the ranking.
    // Group 2 in week 1 gets (15838 + 104729) % 100000 + 1 = 20568.
    for (std::size_t g = 0; g < groups; ++g)
      amounts.push_back({"Group " + std::to_string(g), (g * 7919 + w * 104729) % 100000 + 1});
    kept.push_back(keptweek("2026-12-14", weekly(amounts)));
    // Each further week moves seven days back, which puts the newest first: week 1 starts on
    // 2026-12-07.
    kept.back().first -= static_cast<std::int32_t>(7 * w);
    kept.back().last -= static_cast<std::int32_t>(7 * w);
  }
  return kept;
}

TEST_F(RankingsJson, TheDocumentGoesOutInPiecesAndTheSameEachTime) {
  const std::vector<KeptWeek> kept = manyweeks(400, 40);
  const GroupTable now = kept.front().table;
  const JsonDocument doc = week(now);
  std::vector<std::string> pieces;
  ASSERT_EQ(writerankingsjson(doc, keptweeksof(kept),
                              [&pieces](std::string_view piece) {
                                pieces.emplace_back(piece);
                                return true;
                              }),
            0);
  std::string whole;
  for (const std::string& piece : pieces) {
    // A buffer's worth, and at most one row or totals beyond it.
    EXPECT_LE(piece.size(), 64u * 1024 + 512);
    whole += piece;
  }
  // Guards the test itself: a document that fitted one buffer would not show that it goes out in
  // pieces.
  EXPECT_GT(pieces.size(), 10u);
  EXPECT_EQ(whole, rankingsjson(doc, kept));  // its size counted first is its size
  EXPECT_EQ(Json::parse(whole)["weeks"].size(), kept.size());
}

TEST_F(RankingsJson, AWeekThatCannotBeReadOrAStoppedPutStopsTheDocument) {
  // With 50 weeks the document is longer than one piece; otherwise the put with index 1 would not
  // happen and its stop could not be seen.
  const std::vector<KeptWeek> kept = manyweeks(50, 20);
  const GroupTable now = kept.front().table;
  const JsonDocument doc = week(now);
  struct {
    std::size_t failing;  // the kept week that cannot be read; SIZE_MAX: none
    std::size_t puts;     // the put that returns false; SIZE_MAX: none
    int status;
  } cases[] = {
      {0, SIZE_MAX, EACCES}, {1, SIZE_MAX, EACCES}, {49, SIZE_MAX, EACCES},
      {SIZE_MAX, 0, EIO},    {SIZE_MAX, 1, EIO},    {SIZE_MAX, SIZE_MAX, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.failing) + " " + std::to_string(c.puts));
    KeptWeekSource source = keptweeksof(kept);
    std::size_t outofrange = 0;
    source.read = [&](std::size_t index, KeptWeek* week) {
      outofrange += index >= kept.size();
      // The error number given here must come out as the document's status; a refused put has no
      // number of its own and becomes EIO.
      if (index == c.failing) return EACCES;
      *week = kept[index];
      return 0;
    };
    std::size_t puts = 0, afterstop = 0;
    const int status = writerankingsjson(doc, source, [&](std::string_view) {
      // puts holds the number of calls before this one. With c.puts 0 the first call returns false
      // and leaves puts at 1, so another call would see 1 > 0 and be counted. SIZE_MAX is not
      // reached, so nothing stops.
      afterstop += puts > c.puts;
      return puts++ != c.puts;
    });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(outofrange, 0u);
    EXPECT_EQ(afterstop, 0u);
  }
}

TEST_F(RankingsJson, YearsAndTheirMonthsSumTheirKeptWeeksByTheThursday) {
  // Monday -> its Thursday: 2027-01-04 -> 01-07; 2026-12-28 -> 12-31;
  // 2026-11-30 -> 12-03; 2025-12-29 -> 2026-01-01.
  std::vector<KeptWeek> kept = {
      keptweek("2027-01-04", weekly({{"A", 1}})),
      keptweek("2026-12-28", weekly({{"A", 10}, {"b", 25}})),
      keptweek("2026-12-21", weekly({{"B", 10}, {"C", 5}, {"Idle", 0}})),
      keptweek("2026-11-30", weekly({{"A", 10}, {"D", 1}})),
      keptweek("2026-11-23", weekly({{"A", 7}})),
      keptweek("2025-12-29", weekly({{"E", 99}})),
  };
  using Rows = std::vector<std::pair<std::string, std::uint64_t>>;
  struct Period {
    std::string name;
    std::size_t weeks;
    Rows rows;
  };
  struct Year {
    Period year;
    std::vector<Period> months;
  };
  // December 2026 sums the weeks of 12-28, 12-21 and 11-30: A has 10 + 10 = 20, and b and B are
  // one group with 25 + 10 = 35, spelled as in the newest of these weeks. The year adds A's 7 from
  // November and E's 99 from the week that began in 2025, which makes five weeks. The limit of two
  // rows shortens the lists, not the week counts.
  struct {
    std::size_t rows;
    std::vector<Year> years;
  } cases[] = {
      {15,
       {{{"2027", 1, {{"A", 1}}}, {{"2027-01", 1, {{"A", 1}}}}},
        {{"2026", 5, {{"E", 99}, {"b", 35}, {"A", 27}, {"C", 5}, {"D", 1}}},
         {{"2026-12", 3, {{"b", 35}, {"A", 20}, {"C", 5}, {"D", 1}}},
          {"2026-11", 1, {{"A", 7}}},
          {"2026-01", 1, {{"E", 99}}}}}}},
      {2,
       {{{"2027", 1, {{"A", 1}}}, {{"2027-01", 1, {{"A", 1}}}}},
        {{"2026", 5, {{"E", 99}, {"b", 35}}},
         {{"2026-12", 3, {{"b", 35}, {"A", 20}}},
          {"2026-11", 1, {{"A", 7}}},
          {"2026-01", 1, {{"E", 99}}}}}}},
  };
  // Serves years and months alike; key is the field with the period's name. The rows are sums over
  // weeks, so previous_rank must be absent, not null.
  auto expectperiod = [](const Json& got, const char* key, const Period& want) {
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got[key], want.name);
    EXPECT_EQ(got["weeks"], want.weeks);
    Rows rows;
    for (const Json& row : got["weekly"]["rows"]) {
      rows.emplace_back(row["name"], row["bytes"]);
      EXPECT_FALSE(row.contains("previous_rank"));
    }
    EXPECT_EQ(rows, want.rows);
  };
  // A's 1 byte in this table must not enter the sums, as the table is not one of the kept weeks: A
  // stays at 27 for 2026.
  const GroupTable now = weekly({{"A", 1}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    const Json years = Json::parse(render(week(now, c.rows), kept))["years"];
    ASSERT_EQ(years.size(), c.years.size());
    for (std::size_t y = 0; y < c.years.size(); ++y) {
      expectperiod(years[y], "year", c.years[y].year);
      ASSERT_EQ(years[y]["months"].size(), c.years[y].months.size());
      for (std::size_t m = 0; m < c.years[y].months.size(); ++m)
        expectperiod(years[y]["months"][m], "month", c.years[y].months[m]);
    }
  }
  // Index 1 is 2026 and month 0 is December, since the newest stands first. Idle has no row but
  // counts as a group, and b and B count once.
  const Json december =
      Json::parse(render(week(now), kept))["years"][1]["months"][0]["weekly"]["totals"];
  EXPECT_EQ(december["groups"], 5);   // A, B, C, Idle, D
  EXPECT_EQ(december["members"], 5);  // one each

  EXPECT_EQ(Json::parse(render(week(now)))["years"], Json::array());
}

// Everything a content produces, or nothing when it stops.
std::optional<std::string> produced(const Content& content) {
  std::string bytes;
  // A producer that stops may have put some pieces already; they are dropped, so a caller does not
  // take a partial document for a whole one.
  if (!content.produce([&bytes](std::string_view piece) {
        bytes += piece;
        return true;
      }))
    return std::nullopt;
  return bytes;
}

TEST_F(RankingsJson, TheContentIsTheCountedDocumentHeldOrMadeAgain) {
  const std::vector<KeptWeek> kept = manyweeks(60, 30);
  const GroupTable now = kept.front().table;
  const JsonDocument doc = week(now);
  const std::string whole = rankingsjson(doc, kept);
  // With hold at SIZE_MAX the counted bytes are kept; with 0 the document is made anew on each
  // produce. Held bytes ignore what happens to the weeks later, while bytes made again must come
  // to the counted length, or produce fails.
  struct {
    const char* what;
    std::size_t hold;
    std::size_t failsfrom;  // reads from this one on fail; SIZE_MAX: none
    bool grows;             // the newest week gains a leading group after the counting
    bool produces;          // the second making gives the document
    int readerr;
  } cases[] = {
      {"held", SIZE_MAX, SIZE_MAX, false, true, 0},
      {"made again", 0, SIZE_MAX, false, true, 0},
      {"held: weeks are not read again", SIZE_MAX, 0, true, true, 0},
      {"a week that no longer reads", 0, 0, false, false, EACCES},
      {"a week that changed the document's length", 0, SIZE_MAX, true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The source reads this copy by reference, so the growth below reaches later readings while
    // kept and whole stay as they were.
    std::vector<KeptWeek> weeks = kept;
    std::size_t reads = 0, counted = SIZE_MAX;
    KeptWeekSource source{weeks.size(), [&](std::size_t index, KeptWeek* week) {
                            // counted is still SIZE_MAX while jsoncontent does its counting, so
                            // reads are neither numbered nor failed then; numbering starts from 0
                            // afterwards.
                            if (counted != SIZE_MAX && reads++ >= c.failsfrom) return EACCES;
                            *week = weeks[index];
                            return 0;
                          }};
    Content content;
    int readerr = 0;
    ASSERT_EQ(jsoncontent(doc, source, &content, &readerr, c.hold), 0);
    counted = content.size();
    EXPECT_EQ(counted, whole.size());
    // 2^30 is above manyweeks' largest amount of 100000, so the new group takes the first row of
    // its week and the document's length changes.
    if (c.grows) weeks.front().table.gt.push_back(group("Newcomer", 1u << 30, 1u << 30));
    for (int time = 0; time < 2; ++time) {  // a write in place asks twice
      const std::optional<std::string> bytes = produced(content);
      EXPECT_EQ(bytes.has_value(), c.produces);
      if (bytes) {
        EXPECT_TRUE(*bytes == whole);
      }
    }
    // A changed length makes produce fail without a read error, so readerr stays 0 there; a failed
    // read leaves its error number in it.
    EXPECT_EQ(readerr, c.readerr);
  }
  // The counting itself stops at a week that does not read.
  KeptWeekSource failing{1, [](std::size_t, KeptWeek*) { return EIO; }};
  Content content;
  int readerr = 0;
  EXPECT_EQ(jsoncontent(doc, failing, &content, &readerr), EIO);
}

TEST_F(RankingsJson, TheYearsAreTheSameKeptAsideOrFromASecondReading) {
  const std::vector<KeptWeek> kept = manyweeks(400, 40);
  const GroupTable now = kept.front().table;
  // yearsaside limits how much of the years' text is gathered while the weeks are being written.
  // Past that length the weeks are read a second time, hence twice 400 reads. Halving 400 weeks
  // takes about nine steps, well below the 20 extra reads allowed.
  struct {
    std::size_t aside;
    std::size_t mostreads;  // of the weeks, for the whole document
  } cases[] = {
      {SIZE_MAX, 400 + 20},  // each week once, and the halving's few
      {100000, 800 + 20},    // too long: aside until it was, then read again
      {0, 800 + 20},
  };
  std::string first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.aside);
    JsonDocument doc = week(now);
    doc.yearsaside = c.aside;
    std::size_t reads = 0;
    KeptWeekSource source = keptweeksof(kept);
    source.read = [&](std::size_t index, KeptWeek* week) {
      ++reads;
      *week = kept[index];
      return 0;
    };
    std::string text;
    ASSERT_EQ(writerankingsjson(doc, source,
                                [&text](std::string_view piece) {
                                  text += piece;
                                  return true;
                                }),
              0);
    EXPECT_LE(reads, c.mostreads);
    if (first.empty()) first = text;
    EXPECT_TRUE(text == first);
  }
  // The years must really exceed the middle case's 100000 bytes; otherwise that case would only
  // repeat the first one.
  EXPECT_GT(Json::parse(first)["years"].dump().size(), 100000u);
}

TEST_F(RankingsJson, KeptWeeksInTheOrderGivenAndAWeekWithoutTable) {
  GroupTable one = tableof({group("One", 1, 0)}), two = tableof({group("Two", 2, 0)});
  JsonDocument doc = week(one);
  // A kept week with an empty table keeps its place in the list, with its dates, no rows and
  // totals of 0.
  Json parsed = Json::parse(render(doc, {keptweek("2026-12-14", two), keptweek("2026-12-07", {})}));
  ASSERT_EQ(parsed["weeks"].size(), 2u);
  EXPECT_EQ(parsed["weeks"][0]["first"], "2026-12-14");
  EXPECT_EQ(namesof(parsed["weeks"][0]["alltime"]), std::vector<std::string>{"Two"});
  EXPECT_EQ(parsed["weeks"][1]["last"], "2026-12-13");
  EXPECT_TRUE(parsed["weeks"][1]["alltime"]["rows"].empty());
  EXPECT_EQ(parsed["weeks"][1]["weekly"]["totals"]["groups"], 0);

  EXPECT_EQ(Json::parse(render(doc))["weeks"], Json::array());
  // A null table is accepted for the current week and counts as one without groups.
  doc.current.table = nullptr;
  EXPECT_EQ(Json::parse(render(doc))["alltime"]["totals"]["groups"], 0);
}

TEST_F(RankingsJson, GeneratedIsUtc) {
  // render checks the schema in each case, so the extremes, whose text is not compared, must still
  // give a valid form. 1798051200 is 20810 days and 67200 seconds, and those seconds are 18:40:00.
  // The value -1 lies before the epoch and must borrow from the day before.
  struct {
    std::time_t when;
    const char* text;  // nullptr: only valid
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951868799, "2000-02-29T23:59:59Z"},
      {1798051200, "2026-12-23T18:40:00Z"},
      {std::numeric_limits<std::time_t>::max(), nullptr},
      {std::numeric_limits<std::time_t>::min(), nullptr},
  };
  GroupTable empty;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    JsonDocument doc = week(empty);
    doc.generated = c.when;
    Json parsed = Json::parse(render(doc));
    if (c.text != nullptr) {
      EXPECT_EQ(parsed["generated"], c.text);
    }
  }
}

TEST_F(RankingsJson, TheSchemaRefusesWhatItShould) {
  GroupTable t = tableof({group("Elite", 10, 10)});
  // render has already checked this document against the schema, so an error below stems from the
  // one change made to a fresh copy of it.
  const Json valid = Json::parse(render(week(t), {keptweek("2026-12-14", t)}));
  struct {
    const char* pointer;
    std::optional<Json> value;  // none: the key is removed
  } cases[] = {
      {"/board", std::nullopt},
      {"/weeks/0/weekly/totals/members", std::nullopt},
      {"/alltime/rows/0/bytes_text", std::nullopt},
      {"/alltime/rows/0/bytes", -1},
      {"/alltime/rows/0/bytes", 1.5},
      {"/alltime/rows/0/bytes_text", "010"},
      {"/alltime/rows/0/rank", 0},
      {"/alltime/rows/0/members", 65536},
      {"/alltime/rows/0/colour", "red"},
      {"/alltime/rows/0/previous_rank", 1},
      {"/weekly/rows/0/previous_rank", std::nullopt},
      {"/weekly/rows/0/previous_rank", 0},
      {"/weeks/0/weekly/rows/0/previous_rank", "1"},
      {"/weeks/0/weekly/rows/0/colour", "red"},
      {"/years", std::nullopt},
      {"/years/0/months", Json::array()},
      {"/years/0/months/0/month", "2026-13"},
      {"/years/0/months/0/weeks", 0},
      {"/years/0/months/0/weekly/rows/0/previous_rank", 1},
      {"/years/0/year", "26"},
      {"/years/0/weekly/totals", std::nullopt},
      {"/week/first", "2026-1-21"},
      {"/generated", "2026-12-23 18:40:00"},
      {"/version", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer);
    Json changed = valid;
    const Json::json_pointer at(c.pointer);
    // Assigning through the pointer also creates a key that is not there, such as colour. Removal
    // goes through the parent, which is an object in each such case here, as erasing by key needs.
    if (c.value)
      changed[at] = *c.value;
    else
      changed[at.parent_pointer()].erase(at.back());
    const std::string errors = errorsof(changed.dump());
    EXPECT_NE(errors, "");
    // The message has to name the changed key, so that an error elsewhere in the document does not
    // count as a pass.
    EXPECT_NE(errors.find(at.back()), std::string::npos) << errors;
  }
}

}  // namespace
}  // namespace clanrank
