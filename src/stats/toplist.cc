#include "stats/toplist.h"

#include <algorithm>

namespace clanrank {

namespace {

// Amounts compare as the signed 64-bit values the original compared.
bool ranksbefore(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::int64_t>(a) > static_cast<std::int64_t>(b);
}

std::vector<std::uint32_t> ranked(std::span<const grouprec> gt, std::uint64_t grouprec::*amount,
                                  std::size_t limit) {
  std::vector<std::uint32_t> list;
  for (std::size_t g = 0; g < gt.size(); ++g)
    if (gt[g].*amount != 0) list.push_back(static_cast<std::uint32_t>(g));
  // A report shows at most `limit` rows: only those need their order.
  auto end = list.begin() + static_cast<std::ptrdiff_t>(std::min(limit, list.size()));
  std::partial_sort(list.begin(), end, list.end(), [&](std::uint32_t a, std::uint32_t b) {
    std::uint64_t x = gt[a].*amount, y = gt[b].*amount;
    return x != y ? ranksbefore(x, y) : a < b;
  });
  list.erase(end, list.end());
  return list;
}

}  // namespace

std::vector<std::uint32_t> maketoplist(std::span<const grouprec> gt, std::size_t limit) {
  return ranked(gt, &grouprec::ulbytes, limit);
}

std::vector<std::uint32_t> makeweektoplist(std::span<const grouprec> gt, std::size_t limit) {
  return ranked(gt, &grouprec::wulbytes, limit);
}

}  // namespace clanrank
