// The bench's command line.
//
//   clanrank_bench [--dir DIR] [--runs R] [--users 100000,1000000]
//                  [--groups 1000] [--threads N] [--cache warm|cold|both]
//                  [--cap-sweep]
//
// --threads N forces the thread count of clanrank's scan (passed on as
// CLANRANK_THREADS=N) and of the parallel floor; without it clanrank's own
// default applies and the floor uses the same: min(cores, 8). --cap-sweep
// times only the floor, at a range of thread counts, at --users (default
// 1,000,000 there).
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Options {
  std::string dir = "bench-data";
  int runs = 5;
  std::vector<long> users = {100000, 1000000};
  std::vector<long> groups = {1000};
  unsigned threads = 0;  // 0: clanrank's default
  bool warm = true, cold = true;
  bool capsweep = false;
};

// Exits with a usage message on anything it does not understand.
Options parseoptions(int argc, char** argv);

}  // namespace bench
