#include "report/weekcmd.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace clanrank {

std::string mkmsg(std::string_view tpl, std::string_view txtpath, std::string_view gfxpath) {
  std::string cmd;
  for (std::size_t i = 0; i < tpl.size(); ++i) {
    char c = tpl[i];
    if (c == '%') {
      if (++i == tpl.size()) break;
      c = tpl[i];
      if (c == 't' || c == 'T') {
        cmd += txtpath;
        continue;
      }
      if (c == 'g' || c == 'G') {
        cmd += gfxpath;
        continue;
      }
    }
    if (c != '\r' && c != '\n') cmd += c;
  }
  return cmd;
}

void runcommand(const std::string& command) {
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid < 0) return;  // it could not be started: the run goes on, as for one that failed
  if (pid == 0) {
    // A session of its own, without the terminal the run may have been
    // started from, and nothing to read: the command runs as the
    // installation's owner, and root's terminal is not the owner's to type
    // into.
    (void)::setsid();
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0 && null != STDIN_FILENO) {
      (void)::dup2(null, STDIN_FILENO);
      (void)::close(null);
    }
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace clanrank
