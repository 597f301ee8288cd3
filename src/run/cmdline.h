// The command line: three options, scanned once from left to right, and
// seven long options.
//
//   clanrank [--check] [--json file] -l rows -o base -w weeklybase
//   clanrank [--check] [--json file] --week date|last -l rows [-o base] -w weeklybase
//   clanrank [--check] --month YYYY-MM | --year YYYY -l rows [-o base] -w base
//   clanrank --help | --version
//
// A long option is a whole argument, exactly as written, and is picked out
// before the scan wherever it stands; --json and --week take the argument
// after them as their value, whatever it looks like. Every other argument
// is scanned as the tool always scanned it: an argument starting with "-"
// is a cluster of letters; each of l, o and w takes the next unused
// argument as its value, whatever it looks like, so "-lo 20 out" sets both
// and "-o --x" names the file "--x". Every other letter, and every loose
// argument, is ignored without a word; a later value replaces an earlier
// one. A cluster that starts with "--" (but is not "--" alone) is a long
// option misspelt, and refused, so a typo never runs as something else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace clanrank {

// --week: the week that holds a given day, or the week that ended last.
struct WeekArg {
  bool last = false;
  std::int32_t day = 0;  // days since 1970-01-01 UTC, when not last
};

// --month or --year: the kept weeks of a month or of a year.
struct PeriodArg {
  std::int32_t year = 0;
  int month = 0;  // 1 to 12; 0 for --year
};

struct Options {
  std::optional<std::string> output;   // base path of the all-time reports, required
  std::optional<std::string> weekrep;  // base path of the weekly reports
  std::int32_t lines = 15;             // most rows per ranking; 1..100 or negative
  std::optional<std::string> json;     // --json: where the rankings go as JSON
  std::optional<WeekArg> week;         // --week: report that week, -w required, -o not
  std::optional<PeriodArg> period;     // --month, --year: report those weeks, as --week
  bool check = false;                  // --check: look at everything, write nothing
  bool help = false;                   // --help
  bool version = false;                // --version
  // Rows each ranking shows: a negative -l gives rankings without rows.
  std::size_t rows() const { return lines > 0 ? static_cast<std::size_t>(lines) : 0; }
};

// False when the run cannot go on and the help must be shown (status 1),
// with the reason in *err: an unknown long option, a value-taking option
// with nothing left to take, a malformed --week date, month or year, more
// than one of --week, --month and --year, no -o (or, with one of those, no
// -w), or lines 0 or above 100. --help and --version skip the checks.
bool parseargs(std::span<const char* const> args, Options* opts, std::string* err);

// The title and the usage line, as a refused command line shows them; then
// for --help every option in a few lines.
void showhelp(std::FILE* out);
void showoptions(std::FILE* out);
// "clanrank 1.1.0 (commit 0123abcd4567)": the commit when the build knew it.
void showversion(std::FILE* out);

}  // namespace clanrank
