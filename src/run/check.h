// clanrank --check: looks at an installation the way a run would, and says
// what it finds, one line per finding on standard output ("subject:
// finding"), so a sysop can set up a board or edit its templates without
// rewriting the group table or rolling the week over. It reads everything a
// run reads (as the identity a run would take), writes nothing, runs no
// command and does not wait for the lock. The last line sums it up.
#pragma once

#include <cstdio>

#include "run/cmdline.h"
#include "run/paths.h"

namespace clanrank {

// Everything a check takes besides the options and paths.
struct CheckEnv {
  bool startedasroot = false;
  std::int32_t today = 0;
  unsigned threads = 1;
};

// Returns the exit status: 0 when a real run with these options would
// succeed, 1 when it would fail.
int runcheck(const Options& options, const Paths& paths, const CheckEnv& env, std::FILE* out);

}  // namespace clanrank
