#include "report/json.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "report/cp437.h"
#include "stats/toplist.h"
#include "stats/weekhistory.h"

namespace clanrank {

namespace {

// Keys stay in the order they are added.
using Json = nlohmann::ordered_json;

constexpr std::int64_t kSecondsPerDay = 86400;

// "2026-12-23T18:40:00Z" for any time_t: whole days below the instant, then
// the time of that day.
std::string isotime(std::time_t t) {
  const std::int64_t seconds = t;
  std::int64_t days = seconds / kSecondsPerDay, rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  // A day beyond int32 lies past year 5,000,000: clamp rather than wrap.
  const auto day = static_cast<std::int32_t>(std::clamp<std::int64_t>(days, INT32_MIN, INT32_MAX));
  char clock[16];
  std::snprintf(clock, sizeof clock, "T%02d:%02d:%02dZ", static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return isodate(day) + clock;
}

// What one ranking reads of a group record and of the table's totals.
struct Figures {
  std::uint64_t grouprec::*bytes;
  std::uint16_t grouprec::*files;
  std::uint64_t GroupTable::*ulbytes;
  std::uint64_t GroupTable::*dlbytes;
  std::uint64_t GroupTable::*ulfiles;
  std::uint64_t GroupTable::*dlfiles;
};

constexpr Figures kAlltime{&grouprec::ulbytes,        &grouprec::ulfiles,
                           &GroupTable::totalulbytes, &GroupTable::totaldlbytes,
                           &GroupTable::totalulfiles, &GroupTable::totaldlfiles};
constexpr Figures kWeekly{&grouprec::wulbytes,        &grouprec::wulfiles,
                          &GroupTable::wtotalulbytes, &GroupTable::wtotaldlbytes,
                          &GroupTable::wtotalulfiles, &GroupTable::wtotaldlfiles};

Json rowof(const grouprec& g, std::size_t rank, const Figures& f) {
  Json row;
  row["rank"] = rank;
  row["name"] = cp437toutf8(std::string_view(g.name));
  row["members"] = g.nmembers;
  row["files"] = g.*f.files;
  row["bytes"] = g.*f.bytes;
  row["bytes_text"] = std::to_string(g.*f.bytes);
  return row;
}

Json totalsof(const GroupTable& table, const Figures& f) {
  Json totals;
  totals["groups"] = table.groups();
  totals["members"] = table.members;
  totals["uploaded_bytes"] = table.*f.ulbytes;
  totals["uploaded_bytes_text"] = std::to_string(table.*f.ulbytes);
  totals["downloaded_bytes"] = table.*f.dlbytes;
  totals["downloaded_bytes_text"] = std::to_string(table.*f.dlbytes);
  totals["uploaded_files"] = table.*f.ulfiles;
  totals["downloaded_files"] = table.*f.dlfiles;
  return totals;
}

Json rankingof(const GroupTable& table, const std::vector<std::uint32_t>& ranks, const Figures& f) {
  Json rows = Json::array();
  for (std::size_t r = 0; r < ranks.size(); ++r)
    rows.push_back(rowof(table.gt[ranks[r]], r + 1, f));
  Json ranking;
  ranking["rows"] = std::move(rows);
  ranking["totals"] = totalsof(table, f);
  return ranking;
}

const GroupTable& tableof(const WeekView& week) {
  static const GroupTable empty;
  return week.table != nullptr ? *week.table : empty;
}

Json weekdates(const WeekView& week) {
  Json dates;
  dates["first"] = isodate(week.first);
  dates["last"] = isodate(week.last);
  return dates;
}

// The "alltime" and "weekly" members of a week, added to `into`.
void addrankings(Json* into, const WeekView& week, std::size_t rows) {
  const GroupTable& table = tableof(week);
  (*into)["alltime"] = rankingof(table, maketoplist(table.gt, rows), kAlltime);
  (*into)["weekly"] = rankingof(table, makeweektoplist(table.gt, rows), kWeekly);
}

// The library escapes U+0000-U+001F but leaves DEL as it is. DEL can only
// stand inside a string, and in UTF-8 the byte 0x7F is never part of another
// character, so each one can be replaced where it stands.
std::string escapedel(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\x7f')
      out += "\\u007f";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string rankingsjson(const JsonDocument& doc) {
  Json top;
  top["format"] = "clanrank";
  top["version"] = 1;
  top["generated"] = isotime(doc.generated);
  top["board"] = "";
  top["week"] = weekdates(doc.current);
  addrankings(&top, doc.current, doc.rows);
  Json weeks = Json::array();
  for (const WeekView& kept : doc.kept) {
    Json week = weekdates(kept);
    addrankings(&week, kept, doc.rows);
    weeks.push_back(std::move(week));
  }
  top["weeks"] = std::move(weeks);
  // Names are valid UTF-8 by construction; "replace" keeps dump from ever
  // throwing on bytes that are not.
  return escapedel(top.dump(-1, ' ', false, Json::error_handler_t::replace)) + "\n";
}

}  // namespace clanrank
