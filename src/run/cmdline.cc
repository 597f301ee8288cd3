#include "run/cmdline.h"

#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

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

bool takelongoption(std::string_view arg, Options* opts) {
  if (arg == "--check") return opts->check = true;
  if (arg == "--help") return opts->help = true;
  if (arg == "--version") return opts->version = true;
  return false;
}

const char* wants(char letter) {
  return letter == 'l'   ? "clanrank: -l wants a number from 1 to 100"
         : letter == 'o' ? "clanrank: -o wants a file name"
                         : "clanrank: -w wants a file name";
}

}  // namespace

bool parseargs(std::span<const char* const> args, Options* opts, std::string* err) {
  std::vector<const char*> scanned;
  for (const char* arg : args)
    if (!takelongoption(arg, opts)) scanned.push_back(arg);
  if (opts->help || opts->version) return true;

  std::size_t next = 0;
  while (next < scanned.size()) {
    const char* arg = scanned[next++];
    if (arg[0] != '-') continue;
    for (const char* letter = arg + 1; *letter != '\0'; ++letter) {
      if (*letter != 'l' && *letter != 'o' && *letter != 'w') continue;
      if (next == scanned.size()) {
        *err = wants(*letter);
        return false;
      }
      const char* value = scanned[next++];
      if (*letter == 'l') opts->lines = atoisat(value);
      if (*letter == 'o') opts->output = value;
      if (*letter == 'w') opts->weekrep = value;
    }
  }
  if (!opts->output) {
    *err = "clanrank: -o is required";
    return false;
  }
  if (opts->lines == 0 || opts->lines > 100) {
    *err = wants('l');
    return false;
  }
  return true;
}

void showhelp(std::FILE* out) {
  std::fputs("BX-ClanRank v1.oo - group rankings for your board\n", out);
  std::fputs("\nUsage: clanrank -l [lines] -o [output] -w [weekly report]\n", out);
}

void showversion(std::FILE* out) {
  std::fputs("clanrank " CLANRANK_VERSION "\n", out);
}

}  // namespace clanrank
