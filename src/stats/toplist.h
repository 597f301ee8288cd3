// Rankings of groups by uploaded bytes: all-time (toppers) and this week
// (wtoppers). A ranking lists group positions in gt, best first; groups whose
// amount is 0 are left out. Amounts compare as signed 64-bit values, so a sum
// with its top bit set ranks after every ordinary one. Equal amounts rank the
// lower group number first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/records.h"

namespace clanrank {

// The best `limit` groups of the ranking, best first.
std::vector<std::uint32_t> maketoplist(std::span<const grouprec> gt, std::size_t limit = SIZE_MAX);
std::vector<std::uint32_t> makeweektoplist(std::span<const grouprec> gt,
                                           std::size_t limit = SIZE_MAX);

}  // namespace clanrank
