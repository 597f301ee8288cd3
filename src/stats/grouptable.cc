/*
 * Builds the group table in one pass, pairing each user's membership with the user and week
 * records at the same position. The index turns a name into a group position, new groups are
 * appended, and the run totals grow whether or not the user has a group. The finished table is
 * then encoded as file bytes.
 */
#include "stats/grouptable.h"

#include <cstring>

#include "stats/membership.h"

namespace clanrank {

namespace {

// The 16-bit counts wrap: 65535 files plus 2 gives 1.
void addmember(grouprec& group, const userrec& user, const weekrec& week) {
  group.ulbytes += user.ulbytes;
  group.ulfiles = static_cast<std::uint16_t>(group.ulfiles + user.ulfiles);
  group.wulbytes += week.ulbytes;
  group.wulfiles = static_cast<std::uint16_t>(group.wulfiles + week.ulfiles);
  group.nmembers = static_cast<std::uint16_t>(group.nmembers + 1);
}

void addtotals(GroupTable* t, const userrec& user, const weekrec& week) {
  t->totalulbytes += user.ulbytes;
  t->totaldlbytes += user.dlbytes;
  t->totalulfiles += user.ulfiles;
  t->totaldlfiles += user.dlfiles;
  t->wtotalulbytes += week.ulbytes;
  t->wtotaldlbytes += week.dlbytes;
  t->wtotalulfiles += week.ulfiles;
  t->wtotaldlfiles += week.dlfiles;
}

}  // namespace

void addtogroups(GroupTable* table, GroupIndex* index, const Membership& m, const userrec& user,
                 const weekrec& week) {
  // Must precede the increment below, while the count of users seen still equals this user's
  // number; the post-increment lets only the first unreadable one set it.
  if (m.state == Membership::unreadable && table->unreadable++ == 0)
    table->firstunreadable = table->usersseen;
  ++table->usersseen;
  table->membershipfiles += m.state == Membership::named || m.state == Membership::empty;
  if (m.grouped()) {
    std::size_t slot = 0;
    std::size_t g = index->find(m.name(), table->gt, &slot);
    // The lookup's miss value equals the position the appended group gets, so g is valid for the
    // new group too.
    if (g == table->gt.size()) {
      grouprec& added = table->gt.emplace_back();
      std::memcpy(added.name, m.text, m.size);
      added.num = static_cast<std::uint16_t>(g);
      // Comes after the append, since the index takes the new group's position from the table's
      // size.
      index->insert(slot, table->gt);
    }
    addmember(table->gt[g], user, week);
    ++table->members;
  }
  addtotals(table, user, week);
}

// The week span must be at least as long as the user span. A last block may run past the last
// user; its extra entries are dropped.
void buildgrouptable(MembershipScan* scan, std::span<const userrec> ub, std::span<const weekrec> wb,
                     GroupTable* table) {
  *table = GroupTable{};
  GroupIndex index;
  std::size_t n = 0;
  while (n < ub.size()) {
    std::span<const Membership> block = scan->next();
    if (block.empty()) break;
    for (std::size_t i = 0; i < block.size() && n < ub.size(); ++i, ++n)
      addtogroups(table, &index, block[i], ub[n], wb[n]);
  }
  // A default membership is absent, so users left over when the scan ends early still count in the
  // totals.
  for (; n < ub.size(); ++n) addtogroups(table, &index, Membership{}, ub[n], wb[n]);
}

Content grouptablecontent(std::span<const grouprec> gt) {
  std::string bytes(gt.size() * grouplayout::size, '\0');
  auto* p = reinterpret_cast<unsigned char*>(bytes.data());
  for (std::size_t g = 0; g < gt.size(); ++g) encodegrouprec(gt[g], p + g * grouplayout::size);
  return Content::text(std::move(bytes));
}

}  // namespace clanrank
