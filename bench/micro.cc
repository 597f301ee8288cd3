// Micro-benchmarks of the text operations every report row goes through.
#include <benchmark/benchmark.h>

#include "report/figures.h"
#include "report/format.h"
#include "report/templates.h"

namespace {

void BM_StyleNum(benchmark::State& state) {
  std::uint64_t v = 12345678901234ull;
  for (auto _ : state) {
    benchmark::DoNotOptimize(clanrank::StyleNum(v));
    // A new value each pass keeps the compiler from reusing one result; the number stays at 14
    // digits for any realistic run, so the work per pass hardly changes.
    ++v;
  }
}
BENCHMARK(BM_StyleNum);

void BM_StripAnsiDefaultRow(benchmark::State& state) {
  // Two escape sequences sit around the rank at the front; the rest is plain text that still has
  // to be scanned.
  const std::string row =
      "\x1b[33m01. \x1b[0mElite                                    15          40.183 "
      "262.303.952.220\n";
  for (auto _ : state) {
    // stripansi changes s itself, so without a fresh copy later passes would find no escapes left.
    // The copy is part of the measured time.
    std::string s = row;
    clanrank::stripansi(s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_StripAnsiDefaultRow);

void BM_StripAnsiDefaultHeader(benchmark::State& state) {
  const std::string header = clanrank::defaultheader();
  for (auto _ : state) {
    std::string s = header;
    clanrank::stripansi(s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_StripAnsiDefaultHeader);

void BM_FormatDefaultRow(benchmark::State& state) {
  const std::string line = clanrank::defaultline();
  // Built once ahead of the loop, so only formattemplate is timed.
  const clanrank::FmtArg args[] = {clanrank::FmtArg::num(7), clanrank::FmtArg::str("Elite"),
                                   clanrank::FmtArg::str("15"), clanrank::FmtArg::str("40.183"),
                                   clanrank::FmtArg::str("262.303.952.220")};
  for (auto _ : state) benchmark::DoNotOptimize(clanrank::formattemplate(line, args));
}
BENCHMARK(BM_FormatDefaultRow);

void BM_FormatDefaultFooter(benchmark::State& state) {
  const std::string footer = clanrank::defaultfooter();
  clanrank::FmtArg args[6];
  // Every slot gets the same 14-character text.
  for (auto& a : args) a = clanrank::FmtArg::str("12.345.678.901");
  for (auto _ : state) benchmark::DoNotOptimize(clanrank::formattemplate(footer, args));
}
BENCHMARK(BM_FormatDefaultFooter);

}  // namespace

// Defines main, so it must stay outside the unnamed namespace.
BENCHMARK_MAIN();
