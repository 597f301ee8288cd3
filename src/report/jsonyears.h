// The "years" of the JSON document (report/json.h), written as the kept
// weeks come, newest first: each year's months, newest first, then the
// year's own figures, each a weekly ranking of its weeks summed
// (stats/periods.h). Kept weeks newest first come a month at a time, and a
// month lies in one year, so a month is written once the weeks have gone
// past it, and a year after its months, once they have gone past the
// year. The writer holds one month's and one year's groups.
#pragma once

#include <cstddef>

#include "report/jsontext.h"
#include "stats/periods.h"
#include "stats/siphash.h"
#include "stats/weekhistory.h"

namespace clanrank {

class YearsWriter {
 public:
  /// Writes `"years":[` at once; `rows` per ranking.
  YearsWriter(JsonText& out, std::size_t rows, const SipKey& key);
  /// The next kept week, older than every week before it.
  void add(const KeptWeek& week);
  /// Writes the month and the year still open, and the closing "]".
  void finish();

 private:
  void putsum(const PeriodSum& sum);
  void putmonth();
  void openyear(const PeriodKey& year);
  void closeyear();

  JsonText& out_;
  std::size_t rows_;
  SipKey key_;
  PeriodSum month_, year_;
  PeriodKey monthat_, yearat_;
  bool firstyear_ = true, firstmonth_ = true;
};

}  // namespace clanrank
