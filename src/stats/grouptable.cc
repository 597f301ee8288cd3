#include "stats/grouptable.h"

#include <cstring>

#include "common/fileio.h"
#include "common/replacefile.h"
#include "stats/membership.h"

namespace clanrank {

namespace {

unsigned char foldcase(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool sameletters(const char* a, std::string_view b) {
  std::size_t i = 0;
  for (; i < b.size(); ++i) {
    if (foldcase(static_cast<unsigned char>(a[i])) != foldcase(static_cast<unsigned char>(b[i])))
      return false;
  }
  return a[i] == '\0';
}

std::uint64_t hashname(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (char c : name) {
    h ^= foldcase(static_cast<unsigned char>(c));
    h *= 1099511628211ull;
  }
  return h;
}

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

GroupIndex::GroupIndex() : slots_(64, 0) {}

std::size_t GroupIndex::find(std::string_view name, const std::vector<grouprec>& gt,
                             std::size_t& slot) const {
  std::size_t mask = slots_.size() - 1;
  for (slot = hashname(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    std::size_t g = slots_[slot] - 1;
    if (sameletters(gt[g].name, name)) return g;
  }
  return gt.size();
}

void GroupIndex::insert(std::size_t slot, const std::vector<grouprec>& gt) {
  slots_[slot] = gt.size();
  if (2 * gt.size() > slots_.size()) rehash(gt);
}

void GroupIndex::rehash(const std::vector<grouprec>& gt) {
  std::size_t size = 2 * slots_.size();
  slots_.assign(size, 0);
  for (std::size_t g = 0; g < gt.size(); ++g) {
    std::size_t slot = hashname(gt[g].name) & (size - 1);
    while (slots_[slot] != 0) slot = (slot + 1) & (size - 1);
    slots_[slot] = g + 1;
  }
}

void addtogroups(GroupTable* table, GroupIndex* index, const GroupName* name, const userrec& user,
                 const weekrec& week) {
  if (name != nullptr) {
    std::size_t slot = 0;
    std::size_t g = index->find(name->view(), table->gt, slot);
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
