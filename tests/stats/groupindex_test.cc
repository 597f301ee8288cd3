#include "stats/groupindex.h"

#include <gtest/gtest.h>

#include <cstring>

namespace clanrank {
namespace {

grouprec named(const std::string& name) {
  grouprec g;
  std::memcpy(g.name, name.data(), name.size());
  return g;
}

// Names chosen so that all of them share a home slot under one key, as an
// attacker who knew the key would choose them: under the key a run draws,
// lookups stay short.
TEST(GroupIndex, NamesChosenAgainstOneKeyDoNotCollideUnderAnother) {
  const SipKey known{1, 2};
  const std::size_t slots = 2048;  // the table's size once it holds 1000 names
  std::vector<std::string> crafted;
  for (std::uint64_t n = 0; crafted.size() < 1000; ++n) {
    std::string name = "g" + std::to_string(n);
    if ((siphash(known, name) & (slots - 1)) == 0) crafted.push_back(name);
  }
  auto worst = [&](const SipKey& key) {
    GroupIndex index(key);
    std::vector<grouprec> gt;
    for (const std::string& name : crafted) {
      std::size_t slot = 0;
      EXPECT_EQ(index.find(name, gt, &slot), gt.size());
      gt.push_back(named(name));
      index.insert(slot, gt);
    }
    std::size_t most = 0;
    for (const std::string& name : crafted) most = std::max(most, index.probes(name, gt));
    return most;
  };
  EXPECT_GT(worst(known), 500u);  // the attack works against a known key
  EXPECT_LT(worst(SipKey{3, 4}), 40u);
}

}  // namespace
}  // namespace clanrank
