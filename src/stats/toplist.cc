#include "stats/toplist.h"

#include <algorithm>

namespace clanrank {

namespace {

int cmpamounts(std::uint64_t a, std::uint64_t b) {
  auto sa = static_cast<std::int64_t>(a);
  auto sb = static_cast<std::int64_t>(b);
  return sa < sb ? 1 : sa > sb ? -1 : 0;
}

std::vector<std::uint32_t> ranked(std::span<const grouprec> gt, std::uint64_t grouprec::*amount,
                                  int (*cmp)(const grouprec&, const grouprec&), std::size_t limit) {
  std::vector<std::uint32_t> list;
  for (std::size_t g = 0; g < gt.size(); ++g)
    if (gt[g].*amount != 0) list.push_back(static_cast<std::uint32_t>(g));
  // A report shows at most `limit` rows: only those need their order.
  auto end = list.begin() + static_cast<std::ptrdiff_t>(std::min(limit, list.size()));
  std::partial_sort(list.begin(), end, list.end(), [&](std::uint32_t a, std::uint32_t b) {
    int order = cmp(gt[a], gt[b]);
    return order != 0 ? order < 0 : a < b;
  });
  list.erase(end, list.end());
  return list;
}

}  // namespace

int cmptop(const grouprec& a, const grouprec& b) {
  return cmpamounts(a.ulbytes, b.ulbytes);
}

int cmpweektop(const grouprec& a, const grouprec& b) {
  return cmpamounts(a.wulbytes, b.wulbytes);
}

std::vector<std::uint32_t> maketoplist(std::span<const grouprec> gt, std::size_t limit) {
  return ranked(gt, &grouprec::ulbytes, cmptop, limit);
}

std::vector<std::uint32_t> makeweektoplist(std::span<const grouprec> gt, std::size_t limit) {
  return ranked(gt, &grouprec::wulbytes, cmpweektop, limit);
}

}  // namespace clanrank
