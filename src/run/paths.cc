#include "run/paths.h"

namespace clanrank {

Paths installationpaths(std::string_view root) {
  std::string r(root);
  return Paths{
      .config = r + "/configs/bx-clanrank.cfg",
      .datadir = r + "/data",
      .userbase = r + "/data/userbase.dat",
      .weekbase = r + "/data/clanrank.week",
      .grouptable = r + "/data/clanrank.dat",
      .usersdir = r + "/users",
  };
}

}  // namespace clanrank
