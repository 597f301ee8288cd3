// The programs an end-of-week command starts, as far as they can be told
// before it runs: the command word of each simple command of a shell
// command line, split at "|", "||", "&&", ";", "&", "(", ")", "{", "}",
// "!", and the words if/then/else/elif/fi, while/until/do/done. Quotes and
// backslashes are taken off as the shell takes them off; assignments before
// the command word and redirections (with their file) are passed over, and
// so is a comment.
//
// Some words start programs that cannot be told from the text, and the
// first such word is named instead:
//   - a command word holding a variable ("$POST"), a command substitution
//     anywhere ("$(...)", backquotes), an arithmetic expansion;
//   - a builtin that runs other code: eval, exec, command, ".", source,
//     trap, builtin;
//   - a program whose work is to start another program its arguments name:
//     env, nice, nohup, timeout, xargs, sudo, su, runuser, setsid, stdbuf,
//     chroot, flock, ionice, taskset, chrt, unshare, nsenter, time, watch,
//     find, script, run-parts, setpriv, sg, systemd-run, setarch, perf and
//     their like, and the shells (sh, bash, dash, ...);
//   - a command word the shell expands: a pattern ("*", "?", "[") or a
//     leading "~";
//   - a word found after the lookup moved: after cd, export, unset, read,
//     alias, hash and their like, or a PATH assignment, any later command
//     word that is not an absolute name (that builtin or assignment is
//     named);
//   - a function definition, and syntax this parse does not follow (for,
//     case, select, here-documents, [[ ]], an unfinished quote).
// Builtins that run nothing (echo, printf, test, [, true, false, :, set,
// exit, ...) start no program and are left out. What a program does with
// its arguments is its own: a script handed to an interpreter (python3
// FILE), awk's and sed's own commands, an option that names a program (tar
// -I) are the command's author's to weigh, as its redirections are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace clanrank {

struct CommandWords {
  std::vector<std::string> programs;  // command words, in order, quotes taken off
  std::string unresolved;             // the first word whose program cannot be told
  std::string why;                    // what it is: "a variable", "a builtin that runs ..."
};

CommandWords commandwords(std::string_view command);

}  // namespace clanrank
