#include "run/cmdline.h"

#include <climits>
#include <cstring>

namespace clanrank {

namespace {
// Reads a number as atoi does (blanks, sign, digits up to the first other
// character; no number gives 0) but saturates at the 32-bit range.
std::int32_t atoisat(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > std::int64_t{INT32_MAX} + 1) value = std::int64_t{INT32_MAX} + 1;
  }
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(value > INT32_MAX ? INT32_MAX : value);
}
}  // namespace

bool parseargs(std::span<const char* const> args, Options* opts) {
  std::size_t next = 0;
  while (next < args.size()) {
    const char* arg = args[next++];
    if (arg[0] != '-') continue;
    for (const char* letter = arg + 1; *letter != '\0'; ++letter) {
      if (*letter != 'l' && *letter != 'o' && *letter != 'w') continue;
      if (next == args.size()) return false;
      const char* value = args[next++];
      if (*letter == 'l') opts->lines = atoisat(value);
      if (*letter == 'o') opts->output = value;
      if (*letter == 'w') opts->weekrep = value;
    }
  }
  return opts->output && opts->lines != 0 && opts->lines <= 100;
}

void showhelp(std::FILE* out) {
  std::fputs("BX-ClanRank v1.oo - group rankings for your board\n", out);
  std::fputs("\nUsage: clanrank -l [lines] -o [output] -w [weekly report]\n", out);
}

}  // namespace clanrank
