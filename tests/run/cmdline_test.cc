/*
 * Runs parseargs over tables of argument lists and checks the verdict, the error text and the
 * options left behind, often for refused lines too. The cases pin the order of work: long options
 * and their values are taken out of the list first, then the letters are scanned from left to
 * right, and only then are the required options and the line count checked. The expected error
 * therefore also tells which step comes first. The help text is read back through a memory stream.
 */
#include "run/cmdline.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace clanrank {
namespace {

// What a command line gives: the options, or why it is refused ("" when it
// is not).
struct Case {
  std::vector<const char*> args;
  const char* refused;
  const char* output;   // nullptr: unset
  const char* weekrep;  // nullptr: unset
  // The value left in the options even when the line is refused: 15 is the default, and "-l 101"
  // leaves 101.
  std::int32_t lines;
};

constexpr const char* kNoOutput = "clanrank: -o is required";
constexpr const char* kBadLines = "clanrank: -l wants a number from 1 to 100";

// Letters in one argument take their values from the arguments that follow, in turn: "-lo 20
// /srv/out" gives 20 to l and the path to o. A value is taken whatever it looks like, so in "-l5
// -o out" the 5 is an ignored letter, l takes "-o" and reads it as 0, and out is a stray word; the
// missing output is then reported ahead of the bad count. A repeated -o keeps the last value.
TEST(CommandLine, ScansClustersValuesAndIgnoredLetters) {
  const Case cases[] = {
      {{}, kNoOutput, nullptr, nullptr, 15},
      {{"-o", "out"}, "", "out", nullptr, 15},
      {{"-l", "100", "-o", "out"}, "", "out", nullptr, 100},
      {{"-l", "101", "-o", "out"}, kBadLines, "out", nullptr, 101},
      {{"-l", "0", "-o", "out"}, kBadLines, "out", nullptr, 0},
      {{"-l", "abc", "-o", "out"}, kBadLines, "out", nullptr, 0},
      {{"-l", "-3", "-o", "out"}, "", "out", nullptr, -3},
      {{"-l", " +7x", "-o", "out"}, "", "out", nullptr, 7},
      {{"-o", "out", "-l"}, kBadLines, "out", nullptr, 15},
      {{"-o"}, "clanrank: -o wants a file name", nullptr, nullptr, 15},
      {{"-o", "out", "-w"}, "clanrank: -w wants a file name", "out", nullptr, 15},
      {{"-x", "-o", "out"}, "", "out", nullptr, 15},
      {{"-o", "out", "stray", "words"}, "", "out", nullptr, 15},
      {{"-o", "-w"}, "", "-w", nullptr, 15},
      {{"-ow", "a", "b"}, "", "a", "b", 15},
      {{"-lo", "20", "/srv/out"}, "", "/srv/out", nullptr, 20},
      {{"-l5", "-o", "out"}, kNoOutput, nullptr, nullptr, 0},
      {{"-O", "out"}, kNoOutput, nullptr, nullptr, 15},
      {{"-o", ""}, "", "", nullptr, 15},
      {{"--", "-", "-o", "a", "-o", "b"}, "", "b", nullptr, 15},
      {{"-w", "week"}, kNoOutput, nullptr, "week", 15},
      // Long options are whole arguments, picked out before the scan.
      {{"--check", "-o", "out"}, "", "out", nullptr, 15},
      {{"-o", "--check", "out"}, "", "out", nullptr, 15},
      {{"-o", "out", "-check", "--"}, "", "out", nullptr, 15},
  };
  for (const Case& c : cases) {
    // Brackets keep an empty argument visible in a failure message.
    std::string shown;
    for (const char* a : c.args) shown += std::string("[") + a + "]";
    SCOPED_TRACE(shown);
    Options opts;
    std::string err;
    EXPECT_EQ(parseargs(c.args, &opts, &err), *c.refused == '\0');
    EXPECT_EQ(err, c.refused);
    EXPECT_EQ(opts.output.has_value(), c.output != nullptr);
    // The presence check above doesn't stop the test, so without this guard a failed case would go
    // on to read an empty optional.
    if (c.output && opts.output) {
      EXPECT_EQ(*opts.output, c.output);
    }
    EXPECT_EQ(opts.weekrep.has_value(), c.weekrep != nullptr);
    if (c.weekrep && opts.weekrep) {
      EXPECT_EQ(*opts.weekrep, c.weekrep);
    }
    EXPECT_EQ(opts.lines, c.lines);
  }
}

// Numbers beyond 32 bits stop at the nearest limit instead of wrapping: 99999999999 becomes
// 2147483647. Leading tabs, newlines and blanks are skipped.
TEST(CommandLine, LinesSaturateAtTheIntRange) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"99999999999", INT32_MAX},
      {"-99999999999999999999999", INT32_MIN},
      {"-2147483648", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"\t\n 12", 12},
  };
  for (const auto& [text, lines] : cases) {
    SCOPED_TRACE(text);
    Options opts;
    std::string err;
    // The verdict is not looked at: a count such as 2147483647 is over the limit of 100, and only
    // the stored number matters here.
    parseargs(std::vector<const char*>{"-l", text, "-o", "out"}, &opts, &err);
    EXPECT_EQ(opts.lines, lines);
  }
}

// Every line here must be accepted. Help and version lift the need for -o, and help also silences
// a misspelt option or a missing --json value after it. "-check" with one dash is a cluster of
// ignored letters and sets no flag.
TEST(CommandLine, LongOptions) {
  struct {
    std::vector<const char*> args;
    bool check, help, version;
  } cases[] = {
      {{"--check", "-o", "out"}, true, false, false},
      {{"-o", "--check", "out"}, true, false, false},
      {{"--help"}, false, true, false},
      {{"-l", "0", "--help"}, false, true, false},  // no checks once help is asked for
      {{"--version", "-o"}, false, false, true},
      {{"-o", "out", "-check", "--"}, false, false, false},
      {{"--help", "--chek", "--json"}, false, true, false},
  };
  for (const auto& c : cases) {
    Options opts;
    std::string err;
    EXPECT_TRUE(parseargs(c.args, &opts, &err)) << err;
    EXPECT_EQ(opts.check, c.check);
    EXPECT_EQ(opts.help, c.help);
    EXPECT_EQ(opts.version, c.version);
  }
}

// --month YYYY-MM and --year YYYY: what each value gives, or why it is refused.
TEST(CommandLine, MonthsAndYears) {
  constexpr const char* kMonthWants = "clanrank: --month wants a month (YYYY-MM)";
  constexpr const char* kYearWants = "clanrank: --year wants a year (YYYY)";
  // The form must match to the digit: "2026-1" is too short, and "+202" has four characters but a
  // sign is no digit, while "0999" is accepted as year 999. With -w given, neither option needs
  // -o.
  struct {
    std::vector<const char*> args;
    const char* refused;
    std::int32_t year;
    int month;  // 0 for a year
  } cases[] = {
      {{"--month", "2026-12", "-w", "m"}, "", 2026, 12},
      {{"--month", "2027-01", "-w", "m", "-o", "o"}, "", 2027, 1},
      {{"--year", "2026", "-w", "y"}, "", 2026, 0},
      {{"--year", "0999", "-w", "y"}, "", 999, 0},
      {{"--month", "2026-13", "-w", "m"}, kMonthWants, 0, 0},
      {{"--month", "2026-00", "-w", "m"}, kMonthWants, 0, 0},
      {{"--month", "2026-1", "-w", "m"}, kMonthWants, 0, 0},
      {{"--month", "2026-12-01", "-w", "m"}, kMonthWants, 0, 0},
      {{"--month", "last", "-w", "m"}, kMonthWants, 0, 0},
      {{"-w", "m", "--month"}, kMonthWants, 0, 0},
      {{"--year", "26", "-w", "y"}, kYearWants, 0, 0},
      {{"--year", "2026-12", "-w", "y"}, kYearWants, 0, 0},
      {{"--year", "+202", "-w", "y"}, kYearWants, 0, 0},
      {{"-w", "y", "--year"}, kYearWants, 0, 0},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const char* a : c.args) trace += std::string("[") + a + "]";
    SCOPED_TRACE(trace);
    Options opts;
    std::string err;
    EXPECT_EQ(parseargs(c.args, &opts, &err), *c.refused == '\0');
    EXPECT_EQ(err, c.refused);
    // The zeros in refused rows are fillers, so the period is compared only where the line was
    // accepted.
    if (*c.refused != '\0') continue;
    ASSERT_TRUE(opts.period.has_value());
    EXPECT_EQ(opts.period->year, c.year);
    EXPECT_EQ(opts.period->month, c.month);
  }
}

// What the long options that take a value, and long options misspelt, give.
TEST(CommandLine, ValuedLongOptionsAndTypos) {
  constexpr const char* kJsonWants = "clanrank: --json wants a file name";
  constexpr const char* kWeekWants = "clanrank: --week wants a date (YYYY-MM-DD) or last";
  constexpr const char* kNeedsW = "clanrank: --week needs -w";
  constexpr const char* kPeriodNeedsW = "clanrank: --month and --year need -w";
  constexpr const char* kOnePeriod = "clanrank: --week, --month and --year go one at a time";
  // The latest date with a four-digit year is day 2932896, so the two ends of the 32-bit range
  // can't be mistaken for a real day.
  constexpr std::int32_t kLast = INT32_MIN;  // week: last
  constexpr std::int32_t kNone = INT32_MAX;  // week: unset
  // The options left by a refused line show where parsing stopped: "--chek -o out" fails before -o
  // is read, "-o out --Check" after it. A bad --week value or a missing --json value fails before
  // the scan, so output stays unset. In "--json -o out" the file name is "-o", which leaves out as
  // a stray word and no output. Control bytes in an unknown option are escaped in the message.
  struct {
    std::vector<const char*> args;
    const char* refused;
    const char* json;  // nullptr: unset
    // Days since 1970-01-01, negative before it. Leap years follow the calendar: 2000 has a 29
    // February and 1900 has none; 2024-02-29 is day 19782, and 2024-03-04, four days on, is 19786.
    std::int32_t week;
    const char* output;  // nullptr: unset
  } cases[] = {
      // Misspelt long options, wherever the letter scan meets them.
      {{"--chek", "-o", "out"}, "clanrank: unknown option --chek", nullptr, kNone, nullptr},
      {{"-o", "out", "--Check"}, "clanrank: unknown option --Check", nullptr, kNone, "out"},
      {{"-o", "out", "--check=yes"}, "clanrank: unknown option --check=yes", nullptr, kNone, "out"},
      {{"-o", "out", "--wow", "x", "y"}, "clanrank: unknown option --wow", nullptr, kNone, "out"},
      {{"-o", "out", "---"}, "clanrank: unknown option ---", nullptr, kNone, "out"},
      {{"-o", "out", "--\x1b[2J\n"},
       "clanrank: unknown option --\\033[2J\\n",
       nullptr,
       kNone,
       "out"},
      // A value is never an option, a lone "--" is scanned as before.
      {{"-o", "--x"}, "", nullptr, kNone, "--x"},
      {{"-l", "--5", "-o", "out"}, kBadLines, nullptr, kNone, "out"},
      {{"-w", "--week", "-o", "out"}, kWeekWants, nullptr, kNone, nullptr},
      {{"--", "-o", "out", "--"}, "", nullptr, kNone, "out"},
      // --json takes the next argument, whatever it is.
      {{"--json", "r.json", "-o", "out"}, "", "r.json", kNone, "out"},
      {{"-o", "--json", "r.json", "out"}, "", "r.json", kNone, "out"},
      {{"--json", "--check", "-o", "out"}, "", "--check", kNone, "out"},
      {{"-o", "out", "--json"}, kJsonWants, nullptr, kNone, nullptr},
      {{"--json", "-o", "out"}, kNoOutput, "-o", kNone, nullptr},
      // --week: a real calendar date or "last"; -w required, -o not.
      {{"--week", "last", "-w", "wk"}, "", nullptr, kLast, nullptr},
      {{"--week", "1970-01-01", "-w", "wk"}, "", nullptr, 0, nullptr},
      {{"--week", "1969-12-31", "-w", "wk"}, "", nullptr, -1, nullptr},
      {{"-w", "wk", "--week", "2024-02-29", "-o", "o"}, "", nullptr, 19782, "o"},
      {{"--week", "2000-02-29", "-w", "wk"}, "", nullptr, 11016, nullptr},
      {{"--week", "9999-12-31", "-w", "wk"}, "", nullptr, 2932896, nullptr},
      {{"--check", "--json", "j", "--week", "2024-03-04", "-w", "wk"}, "", "j", 19786, nullptr},
      {{"--week", "last", "-o", "out"}, kNeedsW, nullptr, kLast, "out"},
      {{"-w", "wk", "--week"}, kWeekWants, nullptr, kNone, nullptr},
      {{"--week", "2023-02-29", "-w", "wk"}, kWeekWants, nullptr, kNone, nullptr},
      {{"--week", "1900-02-29", "-w", "wk"}, kWeekWants, nullptr, kNone, nullptr},
      {{"--week", "2024-04-31", "-w", "wk"}, kWeekWants, nullptr, kNone, nullptr},
      {{"--week", "2024-13-01", "-w", "wk"}, kWeekWants, nullptr, kNone, nullptr},
      {{"--week", "2024-00-10", "-w", "wk"}, kWeekWants, nullptr, kNone, nullptr},
      {{"--week", "2024-01-00", "-w", "wk"}, kWeekWants, nullptr, kNone, nullptr},
      {{"--week", "2024-3-04", "-w", "wk"}, kWeekWants, nullptr, kNone, nullptr},
      {{"--week", "2024-03-04x", "-w", "wk"}, kWeekWants, nullptr, kNone, nullptr},
      {{"--week", "+024-03-04", "-w", "wk"}, kWeekWants, nullptr, kNone, nullptr},
      {{"--week", "2024/03/04", "-w", "wk"}, kWeekWants, nullptr, kNone, nullptr},
      {{"--week", "LAST", "-w", "wk"}, kWeekWants, nullptr, kNone, nullptr},
      {{"--week", "", "-w", "wk"}, kWeekWants, nullptr, kNone, nullptr},
      // The first bad value is named, before any letter is scanned.
      {{"--json", "j", "--week", "x", "--json"}, kWeekWants, "j", kNone, nullptr},
      {{"--chek", "--week", "x"}, kWeekWants, nullptr, kNone, nullptr},
      // --month and --year as --week: -w required, one of the three at a time.
      {{"--month", "2026-12", "-o", "out"}, kPeriodNeedsW, nullptr, kNone, "out"},
      {{"--week", "last", "--month", "2026-12", "-w", "wk"}, kOnePeriod, nullptr, kLast, nullptr},
      {{"--year", "2026", "--month", "2026-12", "-w", "wk"}, kOnePeriod, nullptr, kNone, nullptr},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const char* a : c.args) trace += std::string("[") + a + "]";
    SCOPED_TRACE(trace);
    Options opts;
    std::string err;
    EXPECT_EQ(parseargs(c.args, &opts, &err), *c.refused == '\0');
    EXPECT_EQ(err, c.refused);
    EXPECT_EQ(opts.json.value_or("(unset)"), c.json ? c.json : "(unset)");
    // Folds the three states of week into one number; the day is read only when a week is set and
    // is not "last".
    EXPECT_EQ(!opts.week ? kNone : opts.week->last ? kLast : opts.week->day, c.week);
    EXPECT_EQ(opts.output.value_or("(unset)"), c.output ? c.output : "(unset)");
  }
}

TEST(CommandLine, HelpText) {
  char* text = nullptr;
  std::size_t size = 0;
  // The stream allocates the buffer, and text and size are final only after fclose, so the copy is
  // made between fclose and free.
  std::FILE* f = open_memstream(&text, &size);
  showhelp(f);
  std::fclose(f);
  std::string help(text, size);
  std::free(text);
  EXPECT_EQ(help.rfind("BX-ClanRank v1.oo - ", 0), 0u);
  const std::string usage = "\nUsage: clanrank -l [lines] -o [output] -w [weekly report]\n";
  // Keeps the subtraction below from wrapping if the help text is shorter than the usage line.
  ASSERT_GT(help.size(), usage.size());
  EXPECT_EQ(help.substr(help.size() - usage.size()), usage);
  // usage starts with a newline of its own, so a first newline right before it means one title
  // line, a blank line, then the usage.
  EXPECT_EQ(help.find('\n'), help.size() - usage.size() - 1);  // one title line
}

}  // namespace
}  // namespace clanrank
