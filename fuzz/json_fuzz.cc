// The JSON document of arbitrary groups: three kept weeks and a current
// one made from the input, 48 bytes a group (a name of up to 29 bytes, any
// but NUL, then its figures; a name a week already holds is passed over),
// the first byte the rows per ranking. The
// document is one line of JSON, well nested, with every string closed,
// no raw control byte or DEL, valid UTF-8 throughout, and the same bytes
// when written again, its years kept aside or not; and the sums of the
// weeks keep every weekly byte.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "common/records.h"
#include "fuzztargets.h"
#include "report/json.h"
#include "stats/periods.h"

namespace clanrank::fuzz {

namespace {

constexpr std::size_t kChunk = 48;

grouprec groupof(const unsigned char* p) {
  grouprec g;
  std::size_t n = 0;
  while (n < maxgroupname && p[n] != 0) {
    g.name[n] = static_cast<char>(p[n]);
    ++n;
  }
  g.wulbytes = getle64(p + 29);
  g.ulbytes = getle64(p + 37);
  g.wulfiles = getle16(p + 45);
  g.nmembers = p[47];
  g.ulfiles = static_cast<std::uint16_t>(p[47] * 7);
  return g;
}

// Well nested and every string closed, with nothing after the line.
bool wellformed(std::string_view doc) {
  std::string open;
  bool instring = false;
  for (std::size_t i = 0; i + 1 < doc.size(); ++i) {
    const char c = doc[i];
    if (instring) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        instring = false;
      continue;
    }
    if (c == '"') instring = true;
    if (c == '{' || c == '[') open += c;
    if (c == '}' || c == ']') {
      if (open.empty() || open.back() != (c == '}' ? '{' : '[')) return false;
      open.pop_back();
    }
  }
  return !instring && open.empty() && doc.ends_with("}\n");
}

// No control byte but the final line feed, no DEL, and valid UTF-8.
bool plaintext(std::string_view doc) {
  for (std::size_t i = 0; i < doc.size();) {
    const auto b = static_cast<unsigned char>(doc[i]);
    if ((b < 0x20 && i + 1 != doc.size()) || b == 0x7f) return false;
    const std::size_t len = b < 0x80 ? 1 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 ? 2 : 0;
    if (len == 0 || i + len > doc.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(doc[i + k]) & 0xc0) != 0x80) return false;
    i += len;
  }
  return true;
}

std::uint64_t weeklybytes(const GroupTable& t) {
  std::uint64_t sum = 0;
  for (const grouprec& g : t.gt) sum += g.wulbytes;
  return sum;
}

}  // namespace

int json(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto rows = static_cast<std::size_t>(data[0] % 20);
  // The current week, then three kept ones across a month's end.
  std::vector<KeptWeek> weeks(4);
  const std::int32_t mondays[] = {20808, 20801, 20794, 20787};  // 2026-12-21 back to 11-30
  for (std::size_t w = 0; w < weeks.size(); ++w) {
    weeks[w].first = mondays[w];
    weeks[w].last = mondays[w] + 6;
    weeks[w].closed = mondays[w] + 7;
  }
  for (std::size_t at = 1, g = 0; at + kChunk <= size; at += kChunk, ++g) {
    GroupTable& t = weeks[g % weeks.size()].table;
    const grouprec group = groupof(data + at);
    // A week's table holds each group once, as the run builds it.
    if (std::any_of(t.gt.begin(), t.gt.end(),
                    [&](const grouprec& other) { return samegroup(nameof(other), nameof(group)); }))
      continue;
    t.gt.push_back(group);
    t.gt.back().num = static_cast<std::uint16_t>(t.gt.size() - 1);
    t.members += t.gt.back().nmembers;
    t.wtotalulbytes += t.gt.back().wulbytes;
  }
  const std::vector<KeptWeek> kept(weeks.begin() + 1, weeks.end());
  const JsonDocument doc{
      .generated = 1798051200,
      .board = std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 40)),
      .current = {weeks[0].first, weeks[0].last, &weeks[0].table},
      .rows = rows};
  const std::string text = rankingsjson(doc, kept);
  FUZZ_CHECK(wellformed(text));
  FUZZ_CHECK(plaintext(text));
  FUZZ_CHECK(rankingsjson(doc, kept) == text);
  JsonDocument reread = doc;  // the years from a second reading of the weeks
  reread.yearsaside = 0;
  FUZZ_CHECK(rankingsjson(reread, kept) == text);

  PeriodSum all;
  std::uint64_t bytes = 0;
  for (const KeptWeek& w : weeks) {
    PeriodSum one;
    one.add(w);
    const GroupTable t = one.table();
    FUZZ_CHECK(t.gt.size() == w.table.gt.size());
    for (std::size_t g = 0; g < t.gt.size(); ++g) {
      FUZZ_CHECK(nameof(t.gt[g]) == nameof(w.table.gt[g]));
      FUZZ_CHECK(t.gt[g].wulbytes == w.table.gt[g].wulbytes);
      FUZZ_CHECK(t.gt[g].num == w.table.gt[g].num);
    }
    all.add(w);
    bytes += weeklybytes(w.table);
  }
  const GroupTable sum = all.table();
  FUZZ_CHECK(weeklybytes(sum) == bytes);
  FUZZ_CHECK(sum.wtotalulbytes == bytes);
  for (std::size_t a = 0; a < sum.gt.size(); ++a)
    for (std::size_t b = a + 1; b < sum.gt.size() && b < a + 64; ++b)
      FUZZ_CHECK(!samegroup(nameof(sum.gt[a]), nameof(sum.gt[b])));
  return 0;
}

}  // namespace clanrank::fuzz
