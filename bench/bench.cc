// clanrank_bench: times clanrank against the I/O floor on synthetic
// installations and prints a table (options: options.h).
//
// For each size and group count three programs are timed: floor1, the
// serial floor (floor.cc: read the user base, then open, read and close
// every membership file); floorT, the same work split over T threads; and
// clanrank, whose scan uses T threads too. T is --threads N, passed on to
// clanrank as CLANRANK_THREADS=N, or else clanrank's default, min(cores, 8).
//
// Warm rows: one warm-up run of each program, then R rounds. Cold rows: R
// rounds with the caches dropped before every run (cache.h); when they cannot
// be dropped one line says so and the cold rows are skipped. A round runs the
// three programs back to back in an order that rotates from round to round
// (rounds.h); the time columns are medians over the rounds, and the ratio
// columns are medians of the ratios taken within each round, not ratios of
// the medians. Peak RSS is clanrank's, the highest of the row's runs.
//
// The trees are kept in DIR for the next bench run (tree.h): the bench
// removes nothing, so no clean-up is left running to hold its output open.
// The targets (targets.h) are checked at the end: "targets met", or
// "TARGETS MISSED" and which, with exit status 1.
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cache.h"
#include "options.h"
#include "rounds.h"
#include "spawn.h"
#include "stats/scan.h"
#include "sweep.h"
#include "targets.h"
#include "tree.h"

namespace bench {

namespace {

// floor1, floorT, clanrank.
std::vector<Command> programs(const Options& o, const std::string& tree, unsigned threads) {
  Command clan{{CLANRANK, "-o", o.dir + "/all", "-w", o.dir + "/week"}, {"BRINDLEX=" + tree}};
  // Unset, the variable leaves clanrank its default, whatever the bench's
  // own environment says.
  clan.env.push_back(o.threads ? "CLANRANK_THREADS=" + std::to_string(o.threads)
                               : "CLANRANK_THREADS");
  return {{{FLOOR, tree, "1"}, {}}, {{FLOOR, tree, std::to_string(threads)}, {}}, clan};
}

Row measure(const std::vector<Command>& p, const Options& o, long users, long groups,
            unsigned threads, bool cold) {
  Times t = rounds(p, o.runs, cold);
  Row r{users, groups, cold, threads};
  r.floor1 = mediantime(t[0]);
  r.floort = mediantime(t[1]);
  r.clanrank = mediantime(t[2]);
  r.vsfloor1 = medianratio(t[2], t[0]);
  r.vsfloort = medianratio(t[2], t[1]);
  r.rssmib = static_cast<double>(peakrsskb(t[2])) / 1024;
  return r;
}

void printrow(const Row& r) {
  std::printf("| %ld | %ld | %s | %u | %.4f | %.4f | %.4f | %.3f | %.3f | %.1f | %.1f |\n", r.users,
              r.groups, r.cold ? "cold" : "warm", r.threads, r.floor1, r.floort, r.clanrank,
              r.vsfloor1, r.vsfloort, r.rssmib, budgetmib(r.users));
  std::fflush(stdout);
}

std::vector<Row> table(const Options& o, unsigned cores, unsigned threads, bool cold) {
  std::printf("clanrank against the I/O floor, %u cores, T = %u%s, %d rounds per row\n\n", cores,
              threads, o.threads ? " (--threads)" : " (clanrank's default)", o.runs);
  std::printf(
      "| users | groups | cache | T | floor1 median s | floorT median s | clanrank median s | "
      "clanrank / floor1 | clanrank / floorT | peak RSS MiB | RSS budget MiB |\n");
  std::printf("|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::fflush(stdout);  // before mkinstall's lines on standard error
  std::vector<Row> rows;
  for (long n : o.users) {
    for (long g : o.groups) {
      if (g > n) continue;
      const std::string tree = preparetree(o.dir, n, g);
      const std::vector<Command> p = programs(o, tree, threads);
      for (const Command& c : p) run(c);  // warm-up
      for (bool c : {false, true}) {
        if (c ? !cold : !o.warm) continue;
        rows.push_back(measure(p, o, n, g, threads, c));
        printrow(rows.back());
      }
    }
  }
  return rows;
}

int verdict(const std::vector<Row>& rows, unsigned cores) {
  std::vector<std::string> missed;
  for (const Row& r : rows)
    for (std::string& m : misses(r, cores)) missed.push_back(std::move(m));
  if (!fullratios(cores))
    std::printf(
        "fewer than 4 cores: ratio targets not checked, only clanrank / floor1 <= 1.05 from "
        "100,000 users on, and peak RSS\n");
  if (missed.empty()) {
    std::printf("targets met\n");
    return 0;
  }
  std::printf("TARGETS MISSED:\n");
  for (const std::string& m : missed) std::printf("  %s\n", m.c_str());
  return 1;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  const Options o = parseoptions(argc, argv);
  const unsigned cores = clanrank::usablecores();
  const unsigned threads = o.threads ? o.threads : clanrank::defaultscanthreads();
  std::string why = o.cold ? dropcaches() : "";
  const bool cold = o.cold && why.empty();
  if (o.cold && !cold) std::printf("cold runs skipped: %s\n", why.c_str());
  if (o.capsweep) {
    capsweep(o, cores, cold);
    return 0;
  }
  return verdict(table(o, cores, threads, cold), cores);
}
