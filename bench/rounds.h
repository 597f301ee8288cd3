// Rounds of runs, to compare programs on a shared, noisy machine. A round
// runs every command once, back to back; each round starts one command later
// in the list than the one before, so no program always goes first or always
// follows the same one. Programs are compared within a round (ratios of
// times taken in the same few seconds) and the rounds summed up by medians.
// Cold rounds drop the caches before every run.
#pragma once

#include <vector>

#include "spawn.h"

namespace bench {

// times[c][r]: command c in round r.
using Times = std::vector<std::vector<Sample>>;

Times rounds(const std::vector<Command>& commands, int count, bool cold);

// Median of the seconds of one command's runs.
double mediantime(const std::vector<Sample>& runs);

// Median over the rounds of a's time over b's in the same round.
double medianratio(const std::vector<Sample>& a, const std::vector<Sample>& b);

long peakrsskb(const std::vector<Sample>& runs);

}  // namespace bench
