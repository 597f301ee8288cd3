// The programs an end-of-week command executes, found before it runs as the
// shell and the kernel would find them: /bin/sh itself, then each simple
// command's program (report/commandwords.h), looked up as the shell looks a
// command up (a word with a "/" as it stands, from the command's working
// directory; any other in each directory of PATH in turn, the first regular
// file of that name winning), then the interpreter a script names on its
// "#!" line (and the program `env` would look up there), to the depth the
// kernel follows. Reading a script's first line is all this reads.
#pragma once

#include <string>

#include "common/effects.h"

namespace clanrank {

// PATH as the shell has it when the environment holds none.
inline constexpr const char* kShellDefaultPath =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The command's effect: its programs, or the word that cannot be told.
// `pathvar` is PATH (null when unset), `cwd` the command's working
// directory.
Command resolvecommand(const std::string& command, const char* pathvar, const std::string& cwd);

}  // namespace clanrank
