// The group table: users grouped by the names in their membership files, in
// "data/clanrank.dat" as one 56-byte record per group in order of creation
// (the order in which each group's first member comes by user number).
//
// Names match as the C library's strcasecmp matches them (groupindex.h). A
// group is spelled as its first member spelled it. The table is built in
// memory through a hash index, so a run costs one lookup per grouped user,
// and is written once at the end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/content.h"
#include "common/records.h"
#include "stats/groupindex.h"
#include "stats/membership.h"
#include "stats/scan.h"

namespace clanrank {

struct GroupTable {
  std::vector<grouprec> gt;  // gt[g] is group g; its num is g modulo 65536
  std::size_t groups() const { return gt.size(); }
  std::size_t members = 0;          // users that belong to a group
  std::size_t membershipfiles = 0;  // membership files that could be read
  std::size_t unreadable = 0;       // ... and that exist but could not be
  std::size_t firstunreadable = 0;  // the first such user
  std::size_t usersseen = 0;        // users counted so far
  // Run totals over every user, grouped or not. File counts are summed in 64
  // bits too, so they always show the true sum.
  std::uint64_t totalulbytes = 0;
  std::uint64_t totaldlbytes = 0;
  std::uint64_t totalulfiles = 0;
  std::uint64_t totaldlfiles = 0;
  std::uint64_t wtotalulbytes = 0;
  std::uint64_t wtotaldlbytes = 0;
  std::uint64_t wtotalulfiles = 0;
  std::uint64_t wtotaldlfiles = 0;
};

// Counts one user: into the group its membership file names (made if new),
// or into no group, and into the run totals either way.
void addtogroups(GroupTable* table, GroupIndex* index, const Membership& m, const userrec& user,
                 const weekrec& week);

// Groups users 0 .. ub.size()-1 by their membership files as the scan hands
// them out (a user the scan does not reach is in no group), with the week's
// amounts from `wb`, and sums the run totals.
void buildgrouptable(MembershipScan* scan, std::span<const userrec> ub, std::span<const weekrec> wb,
                     GroupTable* table);

// The group table file's content: one 56-byte record per group.
Content grouptablecontent(std::span<const grouprec> gt);

}  // namespace clanrank
