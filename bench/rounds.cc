/*
 * Times a list of commands round by round, then reduces the samples. A command's samples are
 * appended in round order, one a round, so equal indexes in two commands' vectors belong to the
 * same round; medianratio relies on that.
 */
#include "rounds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cache.h"

namespace bench {

namespace {

// Needs at least one value. Four values give the mean of the second and third.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

}  // namespace

Times rounds(const std::vector<Command>& commands, int count, bool cold) {
  const std::size_t m = commands.size();
  Times times(m);
  for (int r = 0; r < count; ++r) {
    for (std::size_t k = 0; k < m; ++k) {
      // With three commands, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1.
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

double mediantime(const std::vector<Sample>& runs) {
  std::vector<double> s;
  for (const Sample& x : runs) s.push_back(x.seconds);
  return median(s);
}

double medianratio(const std::vector<Sample>& a, const std::vector<Sample>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    r.push_back(a[i].seconds / b[i].seconds);
  return median(r);
}

long peakrsskb(const std::vector<Sample>& runs) {
  long peak = 0;
  for (const Sample& x : runs) peak = std::max(peak, x.maxrsskb);
  return peak;
}

}  // namespace bench
