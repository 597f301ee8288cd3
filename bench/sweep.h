// The cap sweep: the parallel floor alone at 1, 2, 4, 6, 8, 12 and 15
// threads (those up to the core count, and the core count itself), warm and,
// when the caches can be dropped, cold. The thread count past which the floor
// stops getting faster is where clanrank's default cap belongs. Each round
// times every thread count once, in rotating order; the speed-up column is
// the median over the rounds of floor1's time over floorT's in the same round.
#pragma once

#include "options.h"

namespace bench {

void capsweep(const Options& options, unsigned cores, bool cold);

}  // namespace bench
