// Kept-week decoding on arbitrary bytes: never reads outside them, refuses
// with EINVAL or ENOTSUP, and what it accepts encodes back to the same bytes,
// less what version 1 does not keep (a longer header's extra bytes and the
// reserved ones).
#include <cerrno>
#include <string>
#include <string_view>

#include "check.h"
#include "common/records.h"
#include "fuzztargets.h"
#include "stats/weekbase.h"
#include "stats/weekhistory.h"

namespace clanrank::fuzz {

int weekhistory(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so the sanitizers see any read past it.
  const std::string in(reinterpret_cast<const char*>(data), size);
  KeptWeek week;
  int errnum = 0;
  if (!decodekeptweek(in, &week, &errnum)) {
    FUZZ_CHECK(errnum == EINVAL || errnum == ENOTSUP);
    return 0;
  }
  namespace L = keptweeklayout;
  const std::size_t header = getle32(reinterpret_cast<const unsigned char*>(in.data()) + 12);
  std::string kept = in.substr(0, L::reserved) + std::string(8, '\0') + in.substr(header);
  unsigned char size112[4];
  putle32(size112, static_cast<std::uint32_t>(L::headersize));
  kept.replace(L::headersizeat, 4, reinterpret_cast<const char*>(size112), 4);
  FUZZ_CHECK(encodekeptweek(week) == kept);
  FUZZ_CHECK(week.last == enddate(week.first) && week.closed > week.last);
  return 0;
}

}  // namespace clanrank::fuzz
