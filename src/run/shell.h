// Running the end-of-week command: /bin/sh -c COMMAND, waited for.
//
// The command starts clean, whoever started the run: a session of its own
// (no controlling terminal), /dev/null to read, no descriptor but its three,
// the default dispositions of the signals a shell expects, and its output
// on two pipes that the run relays to its own standard output and error.
// So it never holds the terminal the run was started from (run from a root
// shell, a command of the board's account could otherwise read what root
// types next), and cron still mails what it prints. Meanwhile the run
// ignores ^C, quit and hangup, so it cannot die between the command and the
// new week base.
//
// With `escapeatterminal` (a run started as root that acts as the board's
// account), what the command prints reaches a terminal line by line with
// its control bytes escaped, as the run's own messages are: the account's
// bytes cannot retitle root's window or answer for it. Anything else (a
// pipe, a file, cron's mail) gets the bytes as they are.
#pragma once

#include <string>

namespace clanrank {

// The command's exit status, 128 + the signal that ended it, or 127 when
// it could not be started.
int runshell(const std::string& command, bool escapeatterminal = false);

}  // namespace clanrank
