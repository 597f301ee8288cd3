// No write lands on what the run reads or writes elsewhere. One check over
// a plan finds two effects on the same file, by the path its links lead to
// or by device and inode: the configuration, the user base, the week base,
// the group table, the reports, the kept weeks, the directory the week's
// end makes for them and the JSON document. Two effects may share a file
// only when they are the same role on the same path (the week base read and
// written anew, a kept week found and kept, a weekly .txt's two versions).
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "common/effects.h"

namespace clanrank {

struct Clash {
  std::size_t first = 0;   // the earlier effect
  std::size_t second = 0;  // the later one, a write
  std::string path;        // the file by the first effect's path
};

// True when no two effects touch one file; otherwise false with the first
// pair in *clash.
bool effectsapart(std::span<const Effect> effects, Clash* clash);

}  // namespace clanrank
