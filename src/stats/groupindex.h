// Index from group name to group position, for grouping a million users
// with one lookup each. Names match as the C library's strcasecmp matches
// them in the C locale: ASCII letters without regard to case, every other
// byte exactly, and whole names only (a name never matches one it merely
// begins).
//
// Open addressing, kept at most half full, on a keyed hash of the
// case-folded name (SipHash with a key drawn for each run), so no choice of
// names in membership files can make the lookups collide.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "stats/siphash.h"

namespace clanrank {

// True when the two names are the same group.
bool samegroup(std::string_view a, std::string_view b);

class GroupIndex {
 public:
  explicit GroupIndex(const SipKey& key = randomsipkey());
  // Position of the group named `name` in `gt`, or gt.size() with *slot set
  // to where a new group of that name goes.
  std::size_t find(std::string_view name, const std::vector<grouprec>& gt, std::size_t* slot) const;
  // Records that gt.back(), just added, sits at `slot`.
  void insert(std::size_t slot, const std::vector<grouprec>& gt);
  // How many slots `find` looks at for `name`: a measure of collisions.
  std::size_t probes(std::string_view name, const std::vector<grouprec>& gt) const;

 private:
  std::size_t home(std::string_view name) const;
  void rehash(const std::vector<grouprec>& gt);

  SipKey key_;
  std::vector<std::size_t> slots_;  // position + 1; 0 is free
};

}  // namespace clanrank
