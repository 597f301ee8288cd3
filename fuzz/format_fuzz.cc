// The template formatter with arbitrary templates and the real argument
// lists: never past its arguments, never over 1999 bytes, and identical to
// snprintf whenever every conversion fits its argument.
#include <cstdio>
#include <cstring>
#include <string>

#include "check.h"
#include "fuzztargets.h"
#include "report/format.h"

namespace clanrank::fuzz {

namespace {

// True when every conversion of `tpl` fits a row's arguments (a long, then
// texts) with modest widths, so snprintf can be asked for the reference.
bool fits(const std::string& tpl) {
  std::size_t arg = 0;
  for (std::size_t i = 0; i < tpl.size(); ++i) {
    if (tpl[i] != '%') continue;
    if (++i < tpl.size() && tpl[i] == '%') continue;
    while (i < tpl.size() && std::strchr("-+ #0", tpl[i]) && tpl[i]) ++i;
    std::size_t digits = 0;
    while (i < tpl.size() && tpl[i] >= '0' && tpl[i] <= '9') ++i, ++digits;
    if (i < tpl.size() && tpl[i] == '.') {
      ++i;
      while (i < tpl.size() && tpl[i] >= '0' && tpl[i] <= '9') ++i, ++digits;
    }
    if (digits > 6) return false;
    if (arg == 0) {
      if (i + 1 >= tpl.size() || tpl[i] != 'l' || !std::strchr("diouxX", tpl[i + 1]) || !tpl[i + 1])
        return false;
      ++i;
    } else if (i >= tpl.size() || tpl[i] != 's' || arg >= 5) {
      return false;
    }
    ++arg;
  }
  return true;
}

}  // namespace

int format(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const long rank = static_cast<long>(data[0]) - 28;
  std::string tpl(reinterpret_cast<const char*>(data + 1), size - 1);
  const FmtArg args[] = {FmtArg::num(rank), FmtArg::str("Elite Crew"), FmtArg::str("12"),
                         FmtArg::str("3.456"), FmtArg::str("7.890.123")};
  std::string out = formattemplate(tpl, args);
  FUZZ_CHECK(out.size() <= maxformatted);
  FUZZ_CHECK(out.find('\0') == std::string::npos);

  FmtArg texts[6];
  for (FmtArg& a : texts) a = FmtArg::str("1.000");
  FUZZ_CHECK(formattemplate(tpl, texts).size() <= maxformatted);

  tpl = tpl.substr(0, tpl.find('\0'));
  if (fits(tpl)) {
    char expected[2000];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(expected, sizeof expected, tpl.c_str(), rank, "Elite Crew", "12", "3.456",
                  "7.890.123");
#pragma GCC diagnostic pop
    FUZZ_CHECK(out == expected);
  }
  return 0;
}

}  // namespace clanrank::fuzz
