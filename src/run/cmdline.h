// The command line: three options, scanned once from left to right, and
// three long options.
//
//   clanrank [--check] -l rows -o base -w weeklybase
//   clanrank --help | --version
//
// A long option is a whole argument, exactly as written, and is picked out
// before the scan wherever it stands. Every other argument is scanned as
// the tool always scanned it: an argument starting with "-" is a cluster of
// letters; each of l, o and w takes the next unused argument as its value,
// whatever it looks like, so "-lo 20 out" sets both. Every other letter, and
// every loose argument, is ignored without a word; a later value replaces
// an earlier one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace clanrank {

struct Options {
  std::optional<std::string> output;   // base path of the all-time reports, required
  std::optional<std::string> weekrep;  // base path of the weekly reports
  std::int32_t lines = 15;             // most rows per ranking; 1..100 or negative
  bool check = false;                  // --check: look at everything, write nothing
  bool help = false;                   // --help
  bool version = false;                // --version
};

// False when the run cannot go on and the help must be shown (status 1),
// with the reason in *err: a value-taking letter with nothing left to take,
// no output, or lines 0 or above 100. --help and --version skip the checks.
bool parseargs(std::span<const char* const> args, Options* opts, std::string* err);

void showhelp(std::FILE* out);
void showversion(std::FILE* out);

}  // namespace clanrank
