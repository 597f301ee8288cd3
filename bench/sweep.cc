/*
 * Prints a table of floor times by thread count, one block of rows per user count and cache state.
 * capsweep prepares each tree, then sweeprows builds one command per thread count, has rounds time
 * them all and prints their medians.
 */
#include "sweep.h"

#include <cstdio>
#include <string>
#include <vector>

#include "rounds.h"
#include "spawn.h"
#include "tree.h"

namespace bench {

namespace {

std::vector<unsigned> threadcounts(unsigned cores) {
  std::vector<unsigned> out;
  for (unsigned t : {1u, 2u, 4u, 6u, 8u, 12u, 15u})
    if (t <= cores) out.push_back(t);
  // Needs cores of at least 1, so that out is not empty. 6 cores give 1, 2, 4, 6; 10 cores give 1,
  // 2, 4, 6, 8, 10.
  if (out.back() != cores) out.push_back(cores);
  return out;
}

void sweeprows(const std::string& tree, long users, long groups, bool cold, int runs,
               const std::vector<unsigned>& counts) {
  std::vector<Command> floors;
  for (unsigned t : counts) floors.push_back({{FLOOR, tree, std::to_string(t)}, {}});
  Times times = rounds(floors, runs, cold);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    // times[0] is the one-thread run, as counts starts with 1, so it is the base of the speed-up.
    std::printf("| %ld | %ld | %s | %u | %.4f | %.2f |\n", users, groups, cold ? "cold" : "warm",
                counts[i], mediantime(times[i]), medianratio(times[0], times[i]));
    std::fflush(stdout);
  }
}

}  // namespace

void capsweep(const Options& o, unsigned cores, bool cold) {
  const std::vector<unsigned> counts = threadcounts(cores);
  std::printf("cap sweep of the parallel floor, %u cores, medians of %d rounds\n\n", cores, o.runs);
  std::printf("| users | groups | cache | T | floorT median s | floor1 / floorT |\n");
  std::printf("|---:|---:|---|---:|---:|---:|\n");
  std::fflush(stdout);  // before mkinstall's lines on standard error
  for (long n : o.users) {
    const std::string tree = preparetree(o.dir, n, o.groups.front());
    if (o.warm) {
      // The sample is dropped; the run is there so that the first timed round finds the files
      // cached.
      run({{FLOOR, tree, "1"}, {}});  // warm-up
      sweeprows(tree, n, o.groups.front(), false, o.runs, counts);
    }
    if (cold) sweeprows(tree, n, o.groups.front(), true, o.runs, counts);
  }
}

}  // namespace bench
