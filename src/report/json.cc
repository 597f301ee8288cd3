#include "report/json.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "report/cp437.h"
#include "report/jsontext.h"
#include "stats/periods.h"
#include "stats/toplist.h"
#include "stats/weekhistory.h"

namespace clanrank {

namespace {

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

const GroupTable& tableof(const WeekView& week) {
  static const GroupTable empty;
  return week.table != nullptr ? *week.table : empty;
}

// The ranks of the rows of a week's weekly ranking, found by group name as
// group names match (groupindex.h samegroup: ASCII letters folded, every
// other byte as it is), for the rows of the week after it.
class PreviousRanks {
 public:
  PreviousRanks() = default;  // no previous week: every rank is null
  PreviousRanks(const GroupTable& table, std::size_t rows) {
    const std::vector<std::uint32_t> ranks = makeweektoplist(table.gt, rows);
    for (std::size_t r = 0; r < ranks.size(); ++r)
      byname_.emplace_back(folded(nameof(table.gt[ranks[r]])), r + 1);
    // Stable: of two rows one name matches, the better rank is the group's.
    std::stable_sort(byname_.begin(), byname_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  // The rank of the group named `name`, or 0 when it had none.
  std::size_t of(std::string_view name) const {
    const std::string key = folded(name);
    auto at =
        std::lower_bound(byname_.begin(), byname_.end(), key,
                         [](const auto& entry, const std::string& k) { return entry.first < k; });
    return at != byname_.end() && at->first == key ? at->second : 0;
  }

 private:
  static std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }

  std::vector<std::pair<std::string, std::size_t>> byname_;  // folded name, rank
};

// The document's parts, in the order they are written.
class Document {
 public:
  Document(const JsonDocument& doc, const KeptWeekSource& kept, JsonText* out)
      : doc_(doc), kept_(kept), out_(*out) {}

  // 0, or the errno of a kept week that could not be read.
  int write();

 private:
  void bytes(std::string_view key, std::string_view textkey, std::uint64_t value);
  void row(const grouprec& g, std::size_t rank, const Figures& f, const PreviousRanks* previous);
  void totals(const GroupTable& table, const Figures& f);
  void ranking(std::string_view key, const GroupTable& table,
               const std::vector<std::uint32_t>& ranks, const Figures& f,
               const PreviousRanks* previous);
  void dates(const WeekView& week);
  void rankings(const WeekView& week, const PreviousRanks& previous);
  int currentprevious(PreviousRanks* previous);
  int keptweeks();
  void periodsum(const PeriodSum& sum);
  void month(const PeriodKey& at, const PeriodSum& sum, bool first);
  void openyear(const PeriodKey& at, bool first);
  void closeyear(const PeriodSum& sum);
  int periods();

  const JsonDocument& doc_;
  const KeptWeekSource& kept_;
  JsonText& out_;
  const SipKey sipkey_ = randomsipkey();  // for every sum's index
};

// A byte count as a number and as its text, for readers whose numbers are
// doubles.
void Document::bytes(std::string_view key, std::string_view textkey, std::uint64_t value) {
  out_.key(key);
  out_.number(value);
  out_.raw(",");
  out_.key(textkey);
  out_.raw("\"");
  out_.number(value);
  out_.raw("\"");
}

// A row; with `previous`, a weekly one, which tells the group's rank in the
// previous week.
void Document::row(const grouprec& g, std::size_t rank, const Figures& f,
                   const PreviousRanks* previous) {
  out_.raw("{");
  out_.key("rank");
  out_.number(rank);
  out_.raw(",");
  if (previous != nullptr) {
    out_.key("previous_rank");
    if (std::size_t before = previous->of(nameof(g)); before != 0)
      out_.number(before);
    else
      out_.raw("null");
    out_.raw(",");
  }
  out_.key("name");
  out_.string(cp437toutf8(nameof(g)));
  out_.raw(",");
  out_.key("members");
  out_.number(g.nmembers);
  out_.raw(",");
  out_.key("files");
  out_.number(g.*f.files);
  out_.raw(",");
  bytes("bytes", "bytes_text", g.*f.bytes);
  out_.raw("}");
}

void Document::totals(const GroupTable& table, const Figures& f) {
  out_.key("totals");
  out_.raw("{");
  out_.key("groups");
  out_.number(table.groups());
  out_.raw(",");
  out_.key("members");
  out_.number(table.members);
  out_.raw(",");
  bytes("uploaded_bytes", "uploaded_bytes_text", table.*f.ulbytes);
  out_.raw(",");
  bytes("downloaded_bytes", "downloaded_bytes_text", table.*f.dlbytes);
  out_.raw(",");
  out_.key("uploaded_files");
  out_.number(table.*f.ulfiles);
  out_.raw(",");
  out_.key("downloaded_files");
  out_.number(table.*f.dlfiles);
  out_.raw("}");
}

void Document::ranking(std::string_view key, const GroupTable& table,
                       const std::vector<std::uint32_t>& ranks, const Figures& f,
                       const PreviousRanks* previous) {
  out_.key(key);
  out_.raw("{");
  out_.key("rows");
  out_.raw("[");
  for (std::size_t r = 0; r < ranks.size(); ++r) {
    if (r != 0) out_.raw(",");
    row(table.gt[ranks[r]], r + 1, f, previous);
  }
  out_.raw("],");
  totals(table, f);
  out_.raw("}");
}

void Document::dates(const WeekView& week) {
  out_.key("first");
  out_.string(isodate(week.first));
  out_.raw(",");
  out_.key("last");
  out_.string(isodate(week.last));
}

// The "alltime" and "weekly" members of a week.
void Document::rankings(const WeekView& week, const PreviousRanks& previous) {
  const GroupTable& table = tableof(week);
  ranking("alltime", table, maketoplist(table.gt, doc_.rows), kAlltime, nullptr);
  out_.raw(",");
  ranking("weekly", table, makeweektoplist(table.gt, doc_.rows), kWeekly, &previous);
}

// The ranks of the current week's previous kept week: the newest that starts
// before it. The weeks that do are the tail of the newest-first list; found
// by halving, which reads a few weeks however many there are (at the week's
// end the current week is the newest kept week itself).
int Document::currentprevious(PreviousRanks* previous) {
  std::size_t low = 0, high = kept_.count;
  KeptWeek week;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (int e = kept_.read(mid, &week); e != 0) return e;
    if (week.first < doc_.current.first)
      high = mid;
    else
      low = mid + 1;
  }
  if (low == kept_.count) return 0;
  if (int e = kept_.read(low, &week); e != 0) return e;
  *previous = PreviousRanks(week.table, doc_.rows);
  return 0;
}

// Each kept week is read once, one ahead of the week written, whose previous
// week it is; the oldest has none.
int Document::keptweeks() {
  out_.key("weeks");
  out_.raw("[");
  KeptWeek week, next;
  if (kept_.count != 0)
    if (int e = kept_.read(0, &week); e != 0) return e;
  for (std::size_t i = 0; i < kept_.count && !out_.stopped(); ++i) {
    PreviousRanks previous;
    if (i + 1 < kept_.count) {
      if (int e = kept_.read(i + 1, &next); e != 0) return e;
      previous = PreviousRanks(next.table, doc_.rows);
    }
    const WeekView view{week.first, week.last, &week.table};
    out_.raw(i == 0 ? "{" : ",{");
    dates(view);
    out_.raw(",");
    rankings(view, previous);
    out_.raw("}");
    std::swap(week, next);
  }
  out_.raw("]");
  return 0;
}

// A month's or a year's "weeks" and "weekly" members.
void Document::periodsum(const PeriodSum& sum) {
  const GroupTable table = sum.table();
  out_.key("weeks");
  out_.number(sum.weeks());
  out_.raw(",");
  ranking("weekly", table, makeweektoplist(table.gt, doc_.rows), kWeekly, nullptr);
}

void Document::month(const PeriodKey& at, const PeriodSum& sum, bool first) {
  out_.raw(first ? "{" : ",{");
  out_.key("month");
  out_.string(periodname(at));
  out_.raw(",");
  periodsum(sum);
  out_.raw("}");
}

// The years of the kept weeks, newest first, each with its months, newest
// first: the weeks are read again and summed into their month's sum and
// their year's at once. Kept weeks newest first come a month at a time,
// and a month lies in one year, so each month is written when the weeks
// reach the month before it, and each year, after its months, when they
// reach the year before.
int Document::periods() {
  out_.key("years");
  out_.raw("[");
  PeriodSum monthsum(sipkey_), yearsum(sipkey_);
  PeriodKey monthat, yearat;
  bool firstmonth = true;
  KeptWeek week;
  for (std::size_t i = 0; i < kept_.count && !out_.stopped(); ++i) {
    if (int e = kept_.read(i, &week); e != 0) return e;
    const PeriodKey thismonth = monthof(week.first), thisyear = yearof(week.first);
    if (monthsum.weeks() != 0 && thismonth != monthat) {
      month(monthat, monthsum, firstmonth);
      firstmonth = false;
      monthsum = PeriodSum(sipkey_);
    }
    if (yearsum.weeks() != 0 && thisyear != yearat) {
      closeyear(yearsum);
      yearsum = PeriodSum(sipkey_);
      firstmonth = true;
    }
    if (yearsum.weeks() == 0) openyear(thisyear, i == 0);
    monthat = thismonth;
    yearat = thisyear;
    monthsum.add(week);
    yearsum.add(week);
  }
  if (monthsum.weeks() != 0) month(monthat, monthsum, firstmonth);
  if (yearsum.weeks() != 0) closeyear(yearsum);
  out_.raw("]");
  return 0;
}

// A year's members before its months, which follow as its weeks are read.
void Document::openyear(const PeriodKey& at, bool first) {
  out_.raw(first ? "{" : ",{");
  out_.key("year");
  out_.string(periodname(at));
  out_.raw(",");
  out_.key("months");
  out_.raw("[");
}

void Document::closeyear(const PeriodSum& sum) {
  out_.raw("],");
  periodsum(sum);
  out_.raw("}");
}

int Document::write() {
  out_.raw("{");
  out_.key("format");
  out_.string("clanrank");
  out_.raw(",");
  out_.key("version");
  out_.number(1);
  out_.raw(",");
  out_.key("generated");
  out_.string(isotime(doc_.generated));
  out_.raw(",");
  out_.key("board");
  out_.string(cp437toutf8(doc_.board));
  out_.raw(",");
  out_.key("week");
  out_.raw("{");
  dates(doc_.current);
  out_.raw("},");
  PreviousRanks previous;
  if (int e = currentprevious(&previous); e != 0) return e;
  rankings(doc_.current, previous);
  out_.raw(",");
  if (int e = keptweeks(); e != 0) return e;
  out_.raw(",");
  if (int e = periods(); e != 0) return e;
  out_.raw("}\n");
  return 0;
}

}  // namespace

int writerankingsjson(const JsonDocument& doc, const KeptWeekSource& kept,
                      const std::function<bool(std::string_view)>& put) {
  JsonText out(put);
  if (int e = Document(doc, kept, &out).write(); e != 0) return e;
  return out.flush() ? 0 : EIO;
}

KeptWeekSource keptweeksof(const std::vector<KeptWeek>& weeks) {
  return {weeks.size(), [&weeks](std::size_t index, KeptWeek* week) {
            *week = weeks[index];
            return 0;
          }};
}

std::string rankingsjson(const JsonDocument& doc, const std::vector<KeptWeek>& kept) {
  std::string text;
  (void)writerankingsjson(doc, keptweeksof(kept), [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

}  // namespace clanrank
