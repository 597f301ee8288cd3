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
                                  int (*cmp)(const grouprec&, const grouprec&)) {
  std::vector<std::uint32_t> list;
  for (std::size_t g = 0; g < gt.size(); ++g)
    if (gt[g].*amount != 0) list.push_back(static_cast<std::uint32_t>(g));
  std::sort(list.begin(), list.end(), [&](std::uint32_t a, std::uint32_t b) {
    int order = cmp(gt[a], gt[b]);
    return order != 0 ? order < 0 : a < b;
  });
  return list;
}

}  // namespace

int cmptop(const grouprec& a, const grouprec& b) {
  return cmpamounts(a.ulbytes, b.ulbytes);
}

int cmpweektop(const grouprec& a, const grouprec& b) {
  return cmpamounts(a.wulbytes, b.wulbytes);
}

std::vector<std::uint32_t> maketoplist(std::span<const grouprec> gt) {
  return ranked(gt, &grouprec::ulbytes, cmptop);
}

std::vector<std::uint32_t> makeweektoplist(std::span<const grouprec> gt) {
  return ranked(gt, &grouprec::wulbytes, cmpweektop);
}

}  // namespace clanrank
