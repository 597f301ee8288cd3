// clanrank_bench: times clanrank against the I/O floors on synthetic
// installations and prints a table.
//
//   clanrank_bench [--dir DIR] [--runs R] [--users 100000,1000000,2000000]
//                  [--groups 1000] [--threads N] [--cache warm|cold|both]
//                  [--baseline BINARY] [--scan uring|threads] [--serial]
//                  [--cap-sweep]
//
// For each size and group count these programs are timed: floorT (floor.cc:
// read the user base, then open, read and close every membership file, the
// users split over T threads sharing the process's table of open files);
// floorU (uringfloor.cc: the same through T io_uring rings with direct
// descriptors, overlapping the user base's read, with as many files on the
// way per ring as clanrank's rings have); clanrank, whose scan uses T
// threads too; with --baseline, another clanrank binary (an earlier build,
// "today's") run the same way; with --serial, floor1, the one-thread floor.
// T is --threads N, passed on to clanrank as CLANRANK_THREADS=N, or else
// clanrank's default, one per core up to its cap. --scan forces clanrank's
// path (CLANRANK_SCAN), for comparing the two.
//
// Warm rows: one warm-up run of each program, then R rounds (default 5).
// Cold rows: R rounds with the caches dropped before every run; when they
// cannot be dropped one line says so and the cold rows are skipped. A round
// runs every program once, back to back; each round starts one program later
// in the list than the one before, so no program always goes first or always
// follows the same one. The time columns are medians over the rounds. The
// lowest floor of a round is the fastest floor in that round; the ratio
// column is the median over the rounds of clanrank's time over it, with the
// least and the greatest of those ratios (the spread); the baseline ratio
// likewise. Peak RSS is clanrank's, the highest of the row's runs.
//
// The targets are checked at the end: "targets met", or "TARGETS MISSED" and
// which, with exit status 1. From 4 cores on:
//   warm, 1,000,000 users:  clanrank at most 1.1 x the lowest floor;
//   cold, 1,000,000 users:  clanrank at most 1.5 x the lowest floor.
// On any number of cores, given --baseline, from 100,000 users on: clanrank
// at most 1.05 x the baseline (never slower than before). At every size and
// core count, clanrank's peak RSS stays within the budget: 72 bytes per user
// + 16 MiB.
//
// --cap-sweep times only the thread floor, at 1, 2, 4, 6, 8, 12 and 15
// threads (those up to the core count, and the core count itself), warm and,
// when the caches can be dropped, cold, at --users (default 1,000,000 there).
// The speed-up column is the median over the rounds of floor1's time over
// floorT's in the same round.
//
// The trees are kept in DIR for the next bench run (run.h): the bench removes
// nothing, so no clean-up is left running to hold its output open.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "run.h"
#include "stats/scan.h"
#include "stats/uringscan.h"

namespace bench {

namespace {

// The command line.

struct Options {
  std::string dir = "bench-data";
  int runs = 5;
  std::vector<long> users = {100000, 1000000, 2000000};
  std::vector<long> groups = {1000};
  unsigned threads = 0;  // 0: clanrank's default
  bool warm = true, cold = true;
  bool capsweep = false;
  bool serial = false;   // floor1 too
  std::string baseline;  // "": none
  std::string scan;      // CLANRANK_SCAN for clanrank, "": its own choice
};

// The programs of a row, in the order timed.
struct Programs {
  std::vector<Command> commands;
  std::vector<std::size_t> floors;  // indices into commands
  std::size_t clanrank = 0;
  long baseline = -1;  // index, or -1
};

struct Ratio {
  double median = 0, least = 0, most = 0;
};

struct Row {
  long users = 0, groups = 0;
  bool cold = false;
  unsigned threads = 0;
  std::vector<double> seconds;  // median of each program
  Ratio vsfloor, vsbaseline;
  bool hasbaseline = false;
  double rssmib = 0;
};

// times[c][r]: command c in round r.
using Times = std::vector<std::vector<Sample>>;

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "clanrank_bench: %s\n"
               "usage: clanrank_bench [--dir DIR] [--runs R] [--users N,N...] [--groups N,N...]\n"
               "                      [--threads N] [--cache warm|cold|both] [--baseline BINARY]\n"
               "                      [--scan uring|threads] [--serial] [--cap-sweep]\n",
               why.c_str());
  std::exit(2);
}

long number(const std::string& text, long least) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < least) usage("bad number: " + text);
  return v;
}

std::vector<long> list(const std::string& text) {
  std::vector<long> out;
  std::stringstream s(text);
  for (std::string item; std::getline(s, item, ',');) out.push_back(number(item, 1));
  if (out.empty()) usage("empty list");
  return out;
}

// Exits with a usage message on anything it does not understand.
Options parseoptions(int argc, char** argv) {
  Options o;
  bool userschosen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--cap-sweep" || opt == "--serial") {
      (opt == "--serial" ? o.serial : o.capsweep) = true;
      continue;
    }
    const bool known = opt == "--dir" || opt == "--runs" || opt == "--users" || opt == "--groups" ||
                       opt == "--threads" || opt == "--cache" || opt == "--baseline" ||
                       opt == "--scan";
    if (!known) usage("unknown option " + opt);
    if (i + 1 >= argc) usage(opt + " needs a value");
    const std::string val = argv[++i];
    if (opt == "--dir") {
      o.dir = val;
    } else if (opt == "--runs") {
      o.runs = static_cast<int>(number(val, 1));
    } else if (opt == "--users") {
      o.users = list(val);
      userschosen = true;
    } else if (opt == "--groups") {
      o.groups = list(val);
    } else if (opt == "--threads") {
      o.threads = static_cast<unsigned>(number(val, 1));
    } else if (opt == "--baseline") {
      o.baseline = val;
    } else if (opt == "--scan") {
      if (val != "uring" && val != "threads") usage("bad --scan: " + val);
      o.scan = val;
    } else {
      if (val != "warm" && val != "cold" && val != "both") usage("bad --cache: " + val);
      o.warm = val != "cold";
      o.cold = val != "warm";
    }
  }
  if (o.capsweep && !userschosen) o.users = {1000000};
  return o;
}

// Rounds and their medians.

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

Times rounds(const std::vector<Command>& commands, int count, bool cold) {
  const std::size_t m = commands.size();
  Times times(m);
  for (int r = 0; r < count; ++r) {
    for (std::size_t k = 0; k < m; ++k) {
      const std::size_t c = (static_cast<std::size_t>(r) + k) % m;
      if (cold) {
        std::string why = dropcaches();
        if (!why.empty()) {
          std::fprintf(stderr, "cold run: %s\n", why.c_str());
          std::exit(1);
        }
      }
      times[c].push_back(run(commands[c]));
    }
  }
  return times;
}

// Median of the seconds of one command's runs.
double mediantime(const std::vector<Sample>& runs) {
  std::vector<double> s;
  for (const Sample& x : runs) s.push_back(x.seconds);
  return median(s);
}

// Median over the rounds of a's time over b's in the same round.
double medianratio(const std::vector<Sample>& a, const std::vector<Sample>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    r.push_back(a[i].seconds / b[i].seconds);
  return median(r);
}

// Over the rounds: a's time over the least of the others' in the same round.
Ratio ratiotoleast(const Times& t, std::size_t a, const std::vector<std::size_t>& others) {
  std::vector<double> r;
  for (std::size_t i = 0; i < t[a].size(); ++i) {
    double least = t[others.front()][i].seconds;
    for (std::size_t o : others) least = std::min(least, t[o][i].seconds);
    r.push_back(t[a][i].seconds / least);
  }
  return {median(r), *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end())};
}

long peakrsskb(const std::vector<Sample>& runs) {
  long peak = 0;
  for (const Sample& x : runs) peak = std::max(peak, x.maxrsskb);
  return peak;
}

// The targets.

std::string describe(const Row& r, const char* what, double value, double limit) {
  char text[160];
  std::snprintf(text, sizeof text, "%s %ld users, %ld groups: %s %.3f > %.2f",
                r.cold ? "cold" : "warm", r.users, r.groups, what, value, limit);
  return text;
}

double budgetmib(long users) {
  return (72.0 * static_cast<double>(users)) / 1048576 + 16;
}

// Whether the ratio targets apply on this many cores.
bool fullratios(unsigned cores) {
  return cores >= 4;
}

// The targets the row misses, one line of text each.
std::vector<std::string> misses(const Row& r, unsigned cores) {
  std::vector<std::string> out;
  auto atmost = [&](const char* what, double value, double limit) {
    if (value > limit) out.push_back(describe(r, what, value, limit));
  };
  if (fullratios(cores) && r.users == 1000000)
    atmost("clanrank / lowest floor", r.vsfloor.median, r.cold ? 1.5 : 1.1);
  if (r.hasbaseline && r.users >= 100000) atmost("clanrank / baseline", r.vsbaseline.median, 1.05);
  atmost("peak RSS MiB", r.rssmib, budgetmib(r.users));
  return out;
}

// The cap sweep.

std::vector<unsigned> threadcounts(unsigned cores) {
  std::vector<unsigned> out;
  for (unsigned t : {1u, 2u, 4u, 6u, 8u, 12u, 15u})
    if (t <= cores) out.push_back(t);
  if (out.back() != cores) out.push_back(cores);
  return out;
}

void sweeprows(const std::string& tree, long users, long groups, bool cold, int runs,
               const std::vector<unsigned>& counts) {
  std::vector<Command> floors;
  for (unsigned t : counts) floors.push_back({{FLOOR, tree, std::to_string(t)}, {}});
  Times times = rounds(floors, runs, cold);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    std::printf("| %ld | %ld | %s | %u | %.4f | %.2f |\n", users, groups, cold ? "cold" : "warm",
                counts[i], mediantime(times[i]), medianratio(times[0], times[i]));
    std::fflush(stdout);
  }
}

void capsweep(const Options& o, unsigned cores, bool cold) {
  const std::vector<unsigned> counts = threadcounts(cores);
  std::printf("cap sweep of the parallel floor, %u cores, medians of %d rounds\n\n", cores, o.runs);
  std::printf("| users | groups | cache | T | floorT median s | floor1 / floorT |\n");
  std::printf("|---:|---:|---|---:|---:|---:|\n");
  std::fflush(stdout);  // before mkinstall's lines on standard error
  for (long n : o.users) {
    const std::string tree = preparetree(o.dir, n, o.groups.front());
    if (o.warm) {
      run({{FLOOR, tree, "1"}, {}});  // warm-up
      sweeprows(tree, n, o.groups.front(), false, o.runs, counts);
    }
    if (cold) sweeprows(tree, n, o.groups.front(), true, o.runs, counts);
  }
}

// The table.

Programs programs(const Options& o, const std::string& tree, unsigned threads) {
  Programs p;
  const std::string t = std::to_string(threads);
  if (o.serial) p.commands.push_back({{FLOOR, tree, "1"}, {}});
  p.commands.push_back({{FLOOR, tree, t}, {}});
  p.commands.push_back(
      {{URINGFLOOR, tree, t, std::to_string(clanrank::UringReader::depthfor(threads))}, {}});
  for (std::size_t i = 0; i < p.commands.size(); ++i) p.floors.push_back(i);
  // Unset, a variable leaves clanrank its default, whatever the bench's own
  // environment says.
  const std::vector<std::string> env = {
      "BRINDLEX=" + tree, o.threads ? "CLANRANK_THREADS=" + t : "CLANRANK_THREADS",
      o.scan.empty() ? "CLANRANK_SCAN" : "CLANRANK_SCAN=" + o.scan};
  const std::vector<std::string> args = {"-o", o.dir + "/all", "-w", o.dir + "/week"};
  auto clanrank = [&](const std::string& binary) {
    Command c{{binary}, env};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    return c;
  };
  p.clanrank = p.commands.size();
  p.commands.push_back(clanrank(CLANRANK));
  if (!o.baseline.empty()) {
    p.baseline = static_cast<long>(p.commands.size());
    p.commands.push_back(clanrank(o.baseline));
  }
  return p;
}

Row measure(const Programs& p, const Options& o, long users, long groups, unsigned threads,
            bool cold) {
  Times t = rounds(p.commands, o.runs, cold);
  Row r;
  r.users = users, r.groups = groups, r.cold = cold, r.threads = threads;
  for (const std::vector<Sample>& runs : t) r.seconds.push_back(mediantime(runs));
  r.vsfloor = ratiotoleast(t, p.clanrank, p.floors);
  if (p.baseline >= 0) {
    r.vsbaseline = ratiotoleast(t, p.clanrank, {static_cast<std::size_t>(p.baseline)});
    r.hasbaseline = true;
  }
  r.rssmib = static_cast<double>(peakrsskb(t[p.clanrank])) / 1024;
  return r;
}

void printrow(const Row& r) {
  std::printf("| %ld | %ld | %s | %u |", r.users, r.groups, r.cold ? "cold" : "warm", r.threads);
  for (double s : r.seconds) std::printf(" %.4f |", s);
  std::printf(" %.3f (%.3f-%.3f) |", r.vsfloor.median, r.vsfloor.least, r.vsfloor.most);
  if (r.hasbaseline)
    std::printf(" %.3f (%.3f-%.3f) |", r.vsbaseline.median, r.vsbaseline.least, r.vsbaseline.most);
  std::printf(" %.1f | %.1f |\n", r.rssmib, budgetmib(r.users));
  std::fflush(stdout);
}

void printheader(const Options& o) {
  std::string head = "| users | groups | cache | T |";
  if (o.serial) head += " floor1 s |";
  head += " floorT s | floorU s | clanrank s |";
  if (!o.baseline.empty()) head += " baseline s |";
  head += " clanrank / lowest floor (spread) |";
  if (!o.baseline.empty()) head += " clanrank / baseline (spread) |";
  head += " peak RSS MiB | RSS budget MiB |";
  std::string rule = "|---:|---:|---|";
  for (std::size_t c = 4; c < static_cast<std::size_t>(std::count(head.begin(), head.end(), '|'));
       ++c)
    rule += "---:|";
  std::printf("%s\n%s\n", head.c_str(), rule.c_str());
}

std::vector<Row> table(const Options& o, unsigned cores, unsigned threads, bool cold) {
  std::printf("clanrank against the I/O floors, %u cores, T = %u%s, %d rounds per row\n\n", cores,
              threads, o.threads ? " (--threads)" : " (clanrank's default)", o.runs);
  printheader(o);
  std::fflush(stdout);  // before mkinstall's lines on standard error
  std::vector<Row> rows;
  for (long n : o.users) {
    for (long g : o.groups) {
      if (g > n) continue;
      const std::string tree = preparetree(o.dir, n, g);
      const Programs p = programs(o, tree, threads);
      for (const Command& c : p.commands) run(c);  // warm-up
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
        "fewer than 4 cores: the floor ratios not checked, only clanrank / baseline <= 1.05 "
        "from 100,000 users on (given --baseline), and peak RSS\n");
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
