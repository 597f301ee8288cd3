// Where the files of a BBS installation lie, from its root directory (the
// value of BRINDLEX, used as it stands: no "/" is added or taken away).
#pragma once

#include <string>
#include <string_view>

namespace clanrank {

struct Paths {
  std::string root;        // BRINDLEX as it stands
  std::string config;      // <root>/configs/bx-clanrank.cfg
  std::string datadir;     // <root>/data: its owner is the installation's owner
  std::string userbase;    // <root>/data/userbase.dat
  std::string weekbase;    // <root>/data/clanrank.week
  std::string grouptable;  // <root>/data/clanrank.dat
  std::string usersdir;    // <root>/users, holding <n>/group.dat per user
};

Paths installationpaths(std::string_view root);

// BRINDLEX must name a directory. False when it does not, with the lines to
// print in *err: the message about the configuration file a run without it
// has always given, then what is wrong with the variable.
bool findroot(const char* root, std::string* err);

}  // namespace clanrank
