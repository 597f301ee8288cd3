// The root rule over a plan: a run that stays root weighs every path of its
// plan (common/effects.h), whether read, written, made or executed, with
// its ancestors, by the rule of weighing.h, and nothing else:
//   - a file read or written: the file, and for a write the directory its
//     temporary file or journal is made in;
//   - a directory listed, searched or made;
//   - each program the end-of-week command executes (the shell, each
//     simple command's program, a script's interpreters), and each
//     directory of PATH searched before it, where another account could
//     put a program of the same name; for a program not found, every
//     directory of PATH. A command word whose program cannot be told is a
//     breach of its own: root does not run what it cannot weigh.
// What the command itself then writes (its redirections, its programs' own
// files) is the sysop's business.
#pragma once

#include <span>

#include "common/effects.h"
#include "guard/weighing.h"

namespace clanrank {

// True when every effect is sound for a run that stays root; otherwise
// false with the first breach.
bool weighplan(Sys& sys, std::span<const Effect> effects, Breach* breach);

}  // namespace clanrank
