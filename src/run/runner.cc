/*
 * Passes commands to the shell with the flag set at construction, and opens and closes the log
 * around each line.
 */
#include "run/runner.h"

#include <syslog.h>

#include "run/shell.h"

namespace clanrank {

int RealRunner::runcommand(const std::string& command) {
  return runshell(command, forowner_);
}

void RealRunner::log(const std::string& line) {
  ::openlog("clanrank", LOG_PID, LOG_USER);
  ::syslog(LOG_INFO, "%s", line.c_str());
  ::closelog();
}

}  // namespace clanrank
