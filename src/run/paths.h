// Where the files of a BBS installation lie, from its root directory (the
// value of BRINDLEX: no "/" is added or taken away), and the paths of the
// reports and the JSON document.
//
// Relative paths (BRINDLEX, -o, -w) are made absolute against the working
// directory once, before the run acts; from then on the run works from the
// installation's directory (or "/"), so nothing of the caller's working
// directory reaches it or the end-of-week command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/cmdline.h"

namespace clanrank {

struct Paths {
  std::string root;                    // BRINDLEX, absolute
  std::string config;                  // <root>/configs/bx-clanrank.cfg
  std::string datadir;                 // <root>/data: its owner is the installation's owner
  std::string userbase;                // <root>/data/userbase.dat
  std::string weekbase;                // <root>/data/clanrank.week
  std::string grouptable;              // <root>/data/clanrank.dat
  std::string usersdir;                // <root>/users, holding <n>/group.dat per user
  std::string weeksdir;                // <root>/data/weeks: every finished week, kept
  std::optional<std::string> output;   // -o, absolute
  std::optional<std::string> weekrep;  // -w, absolute
  std::optional<std::string> json;     // --json, absolute
};

// BRINDLEX must name a directory. False when it does not, with the lines to
// print in *err: the message about the configuration file a run without it
// has always given, then what is wrong with the variable.
bool findroot(const char* root, std::string* err);

// The paths of the installation at `root` and of the reports. False, with
// the line to print in *err, when one of them is relative and the working
// directory cannot be told.
bool runpaths(std::string_view root, const Options& options, Paths* paths, std::string* err);

}  // namespace clanrank
