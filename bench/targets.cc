/*
 * Checks one table row against its limits. misses picks the ratio checks by core count, users and
 * cache state, adds the memory check for every row, and has describe word each value over its
 * limit; an empty result means nothing was missed.
 */
#include "targets.h"

#include <cstdio>

namespace bench {

namespace {

std::string describe(const Row& r, const char* what, double value, double limit) {
  char text[160];
  std::snprintf(text, sizeof text, "%s %ld users, %ld groups: %s %.3f > %.2f",
                r.cold ? "cold" : "warm", r.users, r.groups, what, value, limit);
  return text;
}

}  // namespace

double budgetmib(long users) {
  // 1,000,000 users give 68.66 + 16 = 84.66 MiB.
  return (72.0 * static_cast<double>(users)) / 1048576 + 16;
}

bool fullratios(unsigned cores) {
  return cores >= 4;
}

std::vector<std::string> misses(const Row& r, unsigned cores) {
  std::vector<std::string> out;
  auto atmost = [&](const char* what, double value, double limit) {
    // A value equal to its limit passes.
    if (value > limit) out.push_back(describe(r, what, value, limit));
  };
  if (!fullratios(cores)) {
    if (r.users >= 100000) atmost("clanrank / floor1", r.vsfloor1, 1.05);
  } else if (r.users == 1000000 && !r.cold) {
    atmost("clanrank / floor1", r.vsfloor1, 0.35);
    atmost("clanrank / floorT", r.vsfloort, 1.15);
  } else if (r.users == 1000000) {
    atmost("clanrank / floor1", r.vsfloor1, 0.40);
  } else if (r.users == 100000 && !r.cold) {
    atmost("clanrank / floor1", r.vsfloor1, 0.5);
  }
  atmost("peak RSS MiB", r.rssmib, budgetmib(r.users));
  return out;
}

}  // namespace bench
