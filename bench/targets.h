// What a row of the table must show. From 4 cores on:
//   warm, 1,000,000 users:  clanrank at most 0.35 x floor1 and 1.15 x floorT;
//   cold, 1,000,000 users:  clanrank at most 0.40 x floor1;
//   warm,   100,000 users:  clanrank at most 0.5 x floor1.
// With fewer cores a parallel scan cannot win much, so the only ratio checked
// is clanrank at most 1.05 x floor1, from 100,000 users on. At every size and
// core count, clanrank's peak RSS stays within the budget: 72 bytes per user
// + 16 MiB.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Row {
  long users = 0, groups = 0;
  bool cold = false;
  unsigned threads = 0;
  double floor1 = 0, floort = 0, clanrank = 0;  // median seconds
  double vsfloor1 = 0, vsfloort = 0;            // medians of the per-round ratios
  double rssmib = 0;
};

double budgetmib(long users);

// Whether the ratio targets apply on this many cores.
bool fullratios(unsigned cores);

// The targets the row misses, one line of text each.
std::vector<std::string> misses(const Row& row, unsigned cores);

}  // namespace bench
