#include "report/json.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "report/cp437.h"
#include "report/jsonrankings.h"
#include "report/jsontext.h"
#include "report/jsonyears.h"
#include "stats/siphash.h"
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

const GroupTable& tableof(const WeekView& week) {
  static const GroupTable empty;
  return week.table != nullptr ? *week.table : empty;
}

// The "years" written aside while the weeks are, up to `limit` bytes.
class YearsAside {
 public:
  YearsAside(std::size_t rows, const SipKey& key, std::size_t limit)
      : put_([this, limit](std::string_view piece) {
          if (text_.size() + piece.size() > limit) return false;
          text_ += piece;
          return true;
        }),
        out_(put_),
        years_(out_, rows, key) {}

  void add(const KeptWeek& week) {
    if (!out_.stopped()) years_.add(week);
  }
  // The whole "years" member, or nothing when it came out too long.
  std::optional<std::string> finish() {
    years_.finish();
    if (!out_.flush()) return std::nullopt;
    return std::move(text_);
  }

 private:
  std::string text_;
  JsonText::Put put_;
  JsonText out_;
  YearsWriter years_;
};

// The document's parts, in the order they are written.
class Document {
 public:
  Document(const JsonDocument& doc, const KeptWeekSource& kept, JsonText* out)
      : doc_(doc), kept_(kept), out_(*out) {}

  // 0, or the errno of a kept week that could not be read.
  int write();

 private:
  void dates(const WeekView& week);
  void rankings(const WeekView& week, const PreviousRanks& previous);
  int currentprevious(PreviousRanks* previous);
  int keptweeks(YearsAside* aside);
  int years();

  const JsonDocument& doc_;
  const KeptWeekSource& kept_;
  JsonText& out_;
  const SipKey sipkey_ = randomsipkey();  // for every sum's index
};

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
  putranking(out_, "alltime", table, maketoplist(table.gt, doc_.rows), kAlltimeFigures);
  out_.raw(",");
  putranking(out_, "weekly", table, makeweektoplist(table.gt, doc_.rows), kWeeklyFigures,
             &previous);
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
// week it is (the oldest has none), and summed into the years aside.
int Document::keptweeks(YearsAside* aside) {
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
    aside->add(week);
    std::swap(week, next);
  }
  out_.raw("]");
  return 0;
}

// The years, when they came out too long to be kept aside: the weeks read
// again.
int Document::years() {
  YearsWriter years(out_, doc_.rows, sipkey_);
  KeptWeek week;
  for (std::size_t i = 0; i < kept_.count && !out_.stopped(); ++i) {
    if (int e = kept_.read(i, &week); e != 0) return e;
    years.add(week);
  }
  years.finish();
  return 0;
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
  out_.key("rows");
  out_.number(doc_.rows);
  out_.raw(",");
  out_.key("week");
  out_.raw("{");
  dates(doc_.current);
  out_.raw("},");
  PreviousRanks previous;
  if (int e = currentprevious(&previous); e != 0) return e;
  rankings(doc_.current, previous);
  out_.raw(",");
  std::optional<std::string> years;
  {
    YearsAside aside(doc_.rows, sipkey_, doc_.yearsaside);
    if (int e = keptweeks(&aside); e != 0) return e;
    years = aside.finish();
  }
  out_.raw(",");
  if (years)
    out_.raw(*years);
  else if (int e = this->years(); e != 0)
    return e;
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
