/*
 * Finds a group's position by hashing its folded name to a home slot and stepping forward,
 * wrapping at the end, until a match or a free slot. The group records stay in the caller's
 * vector, so each call needs the same vector the slots were filled from.
 */
#include "stats/groupindex.h"

#include <cstring>

namespace clanrank {

namespace {

unsigned char foldcase(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

bool samegroup(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldcase(static_cast<unsigned char>(a[i])) != foldcase(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

GroupIndex::GroupIndex(const SipKey& key) : key_(key), slots_(64, 0) {}

std::size_t GroupIndex::home(std::string_view name) const {
  char folded[grouplayout::namesize];
  std::size_t n = name.size() < sizeof folded ? name.size() : sizeof folded;
  for (std::size_t i = 0; i < n; ++i)
    folded[i] = static_cast<char>(foldcase(static_cast<unsigned char>(name[i])));
  // The mask works as a modulo because the slot count is a power of two: 64, then doubled.
  return static_cast<std::size_t>(siphash(key_, {folded, n})) & (slots_.size() - 1);
}

std::size_t GroupIndex::find(std::string_view name, const std::vector<grouprec>& gt,
                             std::size_t* slot) const {
  const std::size_t mask = slots_.size() - 1;
  // Ends even for an unknown name, as at least half the slots are free between calls.
  for (*slot = home(name); slots_[*slot] != 0; *slot = (*slot + 1) & mask) {
    std::size_t g = slots_[*slot] - 1;
    if (samegroup(nameof(gt[g]), name)) return g;
  }
  return gt.size();
}

std::size_t GroupIndex::probes(std::string_view name, const std::vector<grouprec>& gt) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t count = 1;
  for (std::size_t slot = home(name); slots_[slot] != 0; slot = (slot + 1) & mask, ++count) {
    if (samegroup(nameof(gt[slots_[slot] - 1]), name)) break;
  }
  return count;
}

// The slot must come from a find with no insert since, because a rehash moves entries.
void GroupIndex::insert(std::size_t slot, const std::vector<grouprec>& gt) {
  slots_[slot] = gt.size();
  // With 64 slots, the 33rd group makes 66 > 64 and doubles them to 128.
  if (2 * gt.size() > slots_.size()) rehash(gt);
}

void GroupIndex::rehash(const std::vector<grouprec>& gt) {
  slots_.assign(2 * slots_.size(), 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t g = 0; g < gt.size(); ++g) {
    // Homes change with the mask, so every group is placed anew; names are already distinct and
    // need no comparing.
    std::size_t slot = home(nameof(gt[g]));
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = g + 1;
  }
}

}  // namespace clanrank
