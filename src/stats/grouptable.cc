#include "stats/grouptable.h"

#include <cstring>

#include "common/fileio.h"
#include "common/replacefile.h"
#include "stats/membership.h"

namespace clanrank {

namespace {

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

void addtogroups(GroupTable* table, GroupIndex* index, const GroupName* name, const userrec& user,
                 const weekrec& week) {
  if (name != nullptr) {
    std::size_t slot = 0;
    std::size_t g = index->find(name->view(), table->gt, &slot);
    if (g == table->gt.size()) {
      grouprec& added = table->gt.emplace_back();
      std::memcpy(added.name, name->text, name->size);
      added.num = static_cast<std::uint16_t>(g);
      index->insert(slot, table->gt);
    }
    addmember(table->gt[g], user, week);
    ++table->members;
  }
  addtotals(table, user, week);
}

void buildgrouptable(int usersdir, std::span<const userrec> ub, std::span<const weekrec> wb,
                     GroupTable* table) {
  *table = GroupTable{};
  GroupIndex index;
  for (std::size_t n = 0; n < ub.size(); ++n) {
    GroupName name;
    bool grouped = usersdir >= 0 && readmembership(usersdir, n, name);
    addtogroups(table, &index, grouped ? &name : nullptr, ub[n], wb[n]);
  }
}

bool writegrouptable(const std::string& path, std::span<const grouprec> gt, std::string* err) {
  ReplaceFile file;
  bool ok = file.open(path, 0644, err);
  unsigned char rec[grouplayout::size];
  for (std::size_t g = 0; ok && g < gt.size(); ++g) {
    encodegrouprec(gt[g], rec);
    ok = file.write(rec, sizeof rec, err);
  }
  ok = ok && file.commit(err);
  if (!ok) prefixerror(err, "Can't generate clanrank!");
  return ok;
}

}  // namespace clanrank
