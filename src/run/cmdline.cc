/*
 * Turns the argument list into Options in two passes, then tests that the options fit together.
 * The first pass takes out the long options with their values and keeps the rest in order; the
 * second reads that rest as clusters of single letters. Errors in long options are held back until
 * the first pass is over, so that --help and --version win over them. On failure parseargs returns
 * false with the reason in *err.
 */
#include "run/cmdline.h"

#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "buildid.h"
#include "common/civil.h"
#include "run/messages.h"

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
    // Capped after each digit, so no length of number overflows the 64 bits. The cap is one above
    // INT32_MAX so that "-2147483648" comes out exact; a positive value loses the extra one below.
    if (value > std::int64_t{INT32_MAX} + 1) value = std::int64_t{INT32_MAX} + 1;
  }
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

// Callers fix the length first, at four digits or fewer, which keeps the value within an int; an
// empty text would pass as 0.
bool parsedigits(std::string_view text, int* value) {
  *value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + (c - '0');
  }
  return true;
}

// "last", or a real calendar date written YYYY-MM-DD.
bool parseweek(std::string_view text, WeekArg* week) {
  if (text == "last") return week->last = true;
  int year = 0, month = 0, day = 0;
  // The length is tested first, which keeps the indexes in range, and the month is tested before
  // it indexes kMonthDays.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
      !parsedigits(text.substr(0, 4), &year) || !parsedigits(text.substr(5, 2), &month) ||
      !parsedigits(text.substr(8, 2), &day) || month < 1 || month > 12 || day < 1)
    return false;
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024-02-29 passes, as 29 is not above 28 + 1; 2023-02-29 fails, as 29 is above 28.
  if (day > kMonthDays[month - 1] + (month == 2 && leap)) return false;
  week->day = static_cast<std::int32_t>(daysfromcivil(Civil{year, month, day}));
  return true;
}

// A month written YYYY-MM, or with `year`, a year written YYYY.
bool parseperiod(std::string_view text, bool year, PeriodArg* period) {
  // With year set, m stays 0, which no month written YYYY-MM can give.
  int y = 0, m = 0;
  if (year) {
    if (text.size() != 4 || !parsedigits(text, &y)) return false;
  } else if (text.size() != 7 || text[4] != '-' || !parsedigits(text.substr(0, 4), &y) ||
             !parsedigits(text.substr(5, 2), &m) || m < 1 || m > 12) {
    return false;
  }
  *period = PeriodArg{y, m};
  return true;
}

// The value of a long option; false for one that is missing or malformed.
bool takevalue(std::string_view arg, const char* value, Options* opts) {
  // Must come before value is turned into a string_view, which may not be made from null.
  if (value == nullptr) return false;
  // Parsed into locals, so opts keeps what it had when a value is malformed.
  WeekArg week;
  PeriodArg period;
  if (arg == "--json") opts->json = value;
  if (arg == "--week" && !parseweek(value, &week)) return false;
  if (arg == "--week") opts->week = week;
  if ((arg == "--month" || arg == "--year") && !parseperiod(value, arg == "--year", &period))
    return false;
  if (arg == "--month" || arg == "--year") opts->period = period;
  return true;
}

const char* valuewanted(std::string_view arg) {
  return arg == "--json"    ? msg::kJsonWants
         : arg == "--week"  ? msg::kWeekWants
         : arg == "--month" ? msg::kMonthWants
                            : msg::kYearWants;
}

// Takes the long option at args[*at] (and its value), or says it is none.
// A missing or malformed value leaves the first such reason in *err.
bool takelongoption(std::span<const char* const> args, std::size_t* at, Options* opts,
                    std::string* err) {
  const std::string_view arg = args[*at];
  if (arg == "--check") return opts->check = true;
  if (arg == "--help") return opts->help = true;
  if (arg == "--version") return opts->version = true;
  if (arg != "--json" && arg != "--week" && arg != "--month" && arg != "--year") return false;
  // The next argument is the value whatever it looks like: "--json --check" names a file
  // "--check". At the end of the list there is none.
  const char* value = *at + 1 < args.size() ? args[++*at] : nullptr;
  // Taken before takevalue sets either field, so "--week last --year 2026" is caught on its second
  // option.
  const bool before = opts->week || opts->period;
  if (!takevalue(arg, value, opts) && err->empty()) *err = valuewanted(arg);
  if (before && arg != "--json" && err->empty()) *err = msg::kOnePeriod;
  // True even after an error, as the option and its value must not reach the letters pass.
  return true;
}

bool misspeltlong(std::string_view arg) {
  // A bare "--" is let through; the letters pass finds nothing in it.
  return arg.size() > 2 && arg.substr(0, 2) == "--";
}

}  // namespace

bool parseargs(std::span<const char* const> args, Options* opts, std::string* err) {
  std::vector<const char*> scanned;
  std::string longerr;
  for (std::size_t at = 0; at < args.size(); ++at)
    if (!takelongoption(args, &at, opts, &longerr)) scanned.push_back(args[at]);
  if (opts->help || opts->version) return true;
  if (!longerr.empty()) {
    *err = longerr;
    return false;
  }

  std::size_t next = 0;
  while (next < scanned.size()) {
    const char* arg = scanned[next++];
    if (arg[0] != '-') continue;
    if (misspeltlong(arg)) {
      *err = msg::unknownoption(arg);
      return false;
    }
    for (const char* letter = arg + 1; *letter != '\0'; ++letter) {
      // Each l, o or w takes the next whole argument, so "-lo 20 top" gives 20 lines and the base
      // "top". Other letters are ignored.
      if (*letter != 'l' && *letter != 'o' && *letter != 'w') continue;
      if (next == scanned.size()) {
        *err = msg::wants(*letter);
        return false;
      }
      const char* value = scanned[next++];
      if (*letter == 'l') opts->lines = atoisat(value);
      if (*letter == 'o') opts->output = value;
      if (*letter == 'w') opts->weekrep = value;
    }
  }
  if (opts->week && !opts->weekrep) {
    *err = msg::kWeekNeedsW;
    return false;
  }
  if (opts->period && !opts->weekrep) {
    *err = msg::kPeriodNeedsW;
    return false;
  }
  // A period excludes --json; --week does not.
  if (opts->period && opts->json) {
    *err = msg::kPeriodWritesAlone;
    return false;
  }
  if (!opts->week && !opts->period && !opts->output) {
    *err = msg::kOutputRequired;
    return false;
  }
  // "-l abc" reads as 0 and is refused here.
  if (opts->lines == 0 || opts->lines > 100) {
    *err = msg::wants('l');
    return false;
  }
  return true;
}

void showhelp(std::FILE* out) {
  std::fputs("BX-ClanRank v1.oo - group rankings for your board\n", out);
  std::fputs("\nUsage: clanrank -l [lines] -o [output] -w [weekly report]\n", out);
}

void showoptions(std::FILE* out) {
  std::fputs(
      "\n"
      "  -l lines          rows in each ranking, 1 to 100 (15)\n"
      "  -o base           the all-time report: base.gfx and base.txt\n"
      "  -w base           this week's report: base.gfx and base.txt; at a week's end,\n"
      "                    the end-of-week command is handed it\n"
      "  --check           say what a run would do, and do none of it\n"
      "  --week date|last  -w gets a kept week's report again, and nothing else is\n"
      "                    written\n"
      "  --month YYYY-MM   -w gets the ranking of a month's kept weeks, summed\n"
      "  --year YYYY       -w gets the ranking of a year's kept weeks, summed\n"
      "  --json file       the rankings as JSON, the kept weeks' included\n"
      "  --help            this text\n"
      "  --version         the version, and the commit it was built from\n"
      "\nBRINDLEX names the board's directory. See clanrank(1).\n",
      out);
}

void showversion(std::FILE* out) {
  // One string joined at compile time, so both macros must be string literals.
  std::fputs("clanrank " CLANRANK_VERSION CLANRANK_BUILD "\n", out);
}

}  // namespace clanrank
