// The command line: three options, scanned once from left to right.
//
//   clanrank -l rows -o base -w weeklybase
//
// An argument starting with "-" is a cluster of letters. Each of l, o and w
// takes the next unused argument as its value, whatever it looks like, so
// "-lo 20 out" sets both. Every other letter, and every loose argument, is
// ignored without a word; a later value replaces an earlier one.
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
};

// False when the help must be shown (and the run ends with status 1): a
// value-taking letter with nothing left to take, no output, or lines 0 or
// above 100.
bool parseargs(std::span<const char* const> args, Options* opts);

void showhelp(std::FILE* out);

}  // namespace clanrank
