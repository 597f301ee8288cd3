#include "stats/weekhistory.h"

#include <cerrno>
#include <cstring>

#include "common/civil.h"
#include "common/records.h"
#include "stats/weekbase.h"

namespace clanrank {

namespace {

namespace L = keptweeklayout;

// The eight totals in their order on file.
constexpr std::uint64_t GroupTable::*kTotals[] = {
    &GroupTable::totalulbytes,  &GroupTable::totaldlbytes,  &GroupTable::totalulfiles,
    &GroupTable::totaldlfiles,  &GroupTable::wtotalulbytes, &GroupTable::wtotaldlbytes,
    &GroupTable::wtotalulfiles, &GroupTable::wtotaldlfiles,
};
static_assert(L::totals + 8 * std::size(kTotals) == L::reserved);

const unsigned char* bytesof(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::int32_t getsigned32(const unsigned char* p) {
  return static_cast<std::int32_t>(getle32(p));
}

// A name field as the group table file writes one: terminated within its 32
// bytes, zeros after the end, no longer than a membership file's name.
bool wellformedname(const unsigned char* field) {
  const void* end = std::memchr(field, 0, grouplayout::namesize);
  if (end == nullptr) return false;
  std::size_t length = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - field);
  if (length > maxgroupname) return false;
  for (std::size_t i = length; i < grouplayout::namesize; ++i)
    if (field[i] != 0) return false;
  return true;
}

bool fail(int* errnum, int value) {
  if (errnum != nullptr) *errnum = value;
  return false;
}

// Everything of the header that decides whether the file can be read at all;
// *records is where the records start and *count how many there are.
bool checkframe(std::string_view bytes, std::size_t* records, std::uint32_t* count, int* errnum) {
  if (bytes.size() < L::headersize) return fail(errnum, EINVAL);
  const unsigned char* p = bytesof(bytes);
  if (std::memcmp(p, L::magic, L::magicsize) != 0) return fail(errnum, EINVAL);
  std::uint32_t version = getle32(p + L::versionat);
  if (version == 0) return fail(errnum, EINVAL);
  if (version > L::version) return fail(errnum, ENOTSUP);
  std::uint64_t header = getle32(p + L::headersizeat);
  *count = getle32(p + L::count);
  // Both terms fit in 64 bits, so the sum cannot wrap.
  if (header < L::headersize || header + std::uint64_t{*count} * grouplayout::size != bytes.size())
    return fail(errnum, EINVAL);
  *records = static_cast<std::size_t>(header);
  return true;
}

void puttable(const GroupTable& table, unsigned char* p) {
  putle64(p + L::members, table.members);
  for (std::size_t i = 0; i < std::size(kTotals); ++i)
    putle64(p + L::totals + 8 * i, table.*kTotals[i]);
  for (std::size_t g = 0; g < table.gt.size(); ++g)
    encodegrouprec(table.gt[g], p + L::headersize + g * grouplayout::size);
}

bool gettable(const unsigned char* p, std::size_t records, std::uint32_t count, GroupTable* table) {
  table->members = static_cast<std::size_t>(getle64(p + L::members));
  for (std::size_t i = 0; i < std::size(kTotals); ++i)
    table->*kTotals[i] = getle64(p + L::totals + 8 * i);
  table->gt.reserve(count);
  for (std::uint32_t g = 0; g < count; ++g) {
    const unsigned char* rec = p + records + std::size_t{g} * grouplayout::size;
    if (!wellformedname(rec + grouplayout::name)) return false;
    table->gt.push_back(decodegrouprec(rec));
    if (table->gt.back().num != static_cast<std::uint16_t>(g)) return false;
  }
  return true;
}

void putdigits(std::string* out, std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (digits.size() < static_cast<std::size_t>(width)) out->append(width - digits.size(), '0');
  *out += digits;
}

std::string isodate64(std::int64_t day) {
  const Civil c = civilfromdays(day);
  std::string out;
  if (c.year < 0) out += '-';
  putdigits(&out, c.year < 0 ? -c.year : c.year, 4);
  out += '-';
  putdigits(&out, c.month, 2);
  out += '-';
  putdigits(&out, c.day, 2);
  return out;
}

// Unlike enddate, which keeps the week base's arithmetic as it always was,
// weeks before 1978 need a remainder that rounds down.
std::int64_t mondayof(std::int32_t day) {
  constexpr std::int64_t kMonday19780102 = 2923;
  const std::int64_t since = (std::int64_t{day} - kMonday19780102) % 7;
  return day - (since < 0 ? since + 7 : since);
}

// Reads `width` digits at *at, or as many as there are (up to 9) when width
// is 0; false when there are not enough.
bool getdigits(std::string_view s, std::size_t* at, std::size_t width, std::int64_t* value) {
  std::size_t start = *at, limit = width != 0 ? width : 9;
  *value = 0;
  while (*at < s.size() && *at - start < limit && s[*at] >= '0' && s[*at] <= '9')
    *value = *value * 10 + (s[(*at)++] - '0');
  return width != 0 ? *at - start == width : *at - start >= 4;
}

}  // namespace

std::string encodekeptweek(const KeptWeek& week) {
  std::string out(L::headersize + week.table.gt.size() * grouplayout::size, '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(out.data());
  std::memcpy(p, L::magic, L::magicsize);
  putle32(p + L::versionat, L::version);
  putle32(p + L::headersizeat, static_cast<std::uint32_t>(L::headersize));
  putle32(p + L::first, static_cast<std::uint32_t>(week.first));
  putle32(p + L::last, static_cast<std::uint32_t>(week.last));
  putle32(p + L::closed, static_cast<std::uint32_t>(week.closed));
  putle32(p + L::count, static_cast<std::uint32_t>(week.table.gt.size()));
  puttable(week.table, p);
  return out;
}

bool decodekeptweek(std::string_view bytes, KeptWeek* week, int* errnum) {
  std::size_t records = 0;
  std::uint32_t count = 0;
  if (!checkframe(bytes, &records, &count, errnum)) return false;
  const unsigned char* p = bytesof(bytes);
  KeptWeek got;
  got.first = getsigned32(p + L::first);
  got.last = getsigned32(p + L::last);
  got.closed = getsigned32(p + L::closed);
  if (got.last != enddate(got.first) || got.closed <= got.last) return fail(errnum, EINVAL);
  if (!gettable(p, records, count, &got.table)) return fail(errnum, EINVAL);
  *week = std::move(got);
  return true;
}

std::string keptweekname(std::int32_t day) {
  return isodate64(mondayof(day));
}

bool parsekeptweekname(std::string_view name, std::int32_t* monday) {
  std::size_t at = name.starts_with('-') ? 1 : 0;
  std::int64_t year = 0, month = 0, day = 0;
  if (!getdigits(name, &at, 0, &year) || at >= name.size() || name[at++] != '-' ||
      !getdigits(name, &at, 2, &month) || at >= name.size() || name[at++] != '-' ||
      !getdigits(name, &at, 2, &day) || at != name.size())
    return false;
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  if (name.starts_with('-')) year = -year;
  const std::int64_t days =
      daysfromcivil(Civil{year, static_cast<int>(month), static_cast<int>(day)});
  if (days < INT32_MIN || days > INT32_MAX) return false;
  const auto candidate = static_cast<std::int32_t>(days);
  // Only the spelling keptweekname gives a Monday is its name: this refuses
  // 31 April, 29 February of a common year, "-0000" and extra leading zeros.
  if (mondayof(candidate) != candidate || isodate64(candidate) != name) return false;
  *monday = candidate;
  return true;
}

std::string isodate(std::int32_t day) {
  return isodate64(day);
}

}  // namespace clanrank
