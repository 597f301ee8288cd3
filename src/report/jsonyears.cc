/*
 * Streams nested years and months from weeks arriving newest first, without going back in the
 * output. Each week is added to a running month and a running year; a change of either writes out
 * what was summed, and finish must follow the last week.
 */
#include "report/jsonyears.h"

#include "report/jsonrankings.h"
#include "stats/toplist.h"

namespace clanrank {

YearsWriter::YearsWriter(JsonText& out, std::size_t rows, const SipKey& key)
    : out_(out), rows_(rows), key_(key), month_(key), year_(key) {
  out_.key("years");
  out_.raw("[");
}

void YearsWriter::add(const KeptWeek& week) {
  const PeriodKey month = monthof(week.first), year = yearof(week.first);
  // The month closes before the year because its object lies inside the year's array. After a week
  // starting 2026-01-05, one starting 2025-12-29 writes January, closes 2026 and opens 2025.
  if (month_.weeks() != 0 && month != monthat_) putmonth();
  if (year_.weeks() != 0 && year != yearat_) closeyear();
  if (year_.weeks() == 0) openyear(year);
  monthat_ = month;
  yearat_ = year;
  month_.add(week);
  year_.add(week);
}

void YearsWriter::finish() {
  if (month_.weeks() != 0) putmonth();
  if (year_.weeks() != 0) closeyear();
  out_.raw("]");
}

// A month's or a year's "weeks" and "weekly" members.
void YearsWriter::putsum(const PeriodSum& sum) {
  const GroupTable table = sum.table();
  out_.key("weeks");
  out_.number(sum.weeks());
  out_.raw(",");
  putranking(out_, "weekly", table, makeweektoplist(table.gt, rows_), kWeeklyFigures);
}

void YearsWriter::putmonth() {
  out_.raw(firstmonth_ ? "{" : ",{");
  firstmonth_ = false;
  out_.key("month");
  out_.string(periodname(monthat_));
  out_.raw(",");
  putsum(month_);
  out_.raw("}");
  // The fresh sum has no weeks, which is how add and finish tell that no month is open.
  month_ = PeriodSum(key_);
}

// A year's name before its months, which follow as its weeks come.
void YearsWriter::openyear(const PeriodKey& year) {
  out_.raw(firstyear_ ? "{" : ",{");
  firstyear_ = false;
  firstmonth_ = true;
  out_.key("year");
  out_.string(periodname(year));
  out_.raw(",");
  out_.key("months");
  out_.raw("[");
}

void YearsWriter::closeyear() {
  out_.raw("],");
  putsum(year_);
  out_.raw("}");
  year_ = PeriodSum(key_);
}

}  // namespace clanrank
