#include "report/weekcmd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>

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

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGQUIT, SIGHUP};

// The child's side: a session of its own, without the terminal the run may
// have been started from, nothing to read, no descriptor beyond the
// standard three and the signals as a shell expects them. The command runs
// as the installation's owner: root's terminal, root's open files and the
// run's lock are not the owner's.
[[noreturn]] void startcommand(const std::string& command) {
  for (int sig : kStopSignals) (void)::signal(sig, SIG_DFL);
  (void)::setsid();
  int null = ::open("/dev/null", O_RDONLY);
  if (null >= 0 && null != STDIN_FILENO) {
    (void)::dup2(null, STDIN_FILENO);
    (void)::close(null);
  }
  if (::close_range(3, ~0U, 0) != 0) {
    for (int fd = 3, last = static_cast<int>(::sysconf(_SC_OPEN_MAX)); fd < last; ++fd)
      (void)::close(fd);
  }
  ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
  ::_exit(127);
}

}  // namespace

void runcommand(const std::string& command) {
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  // While the command runs, ^C or a hangup must not end the run between the
  // command and the new week base (the command, in its own session, goes
  // on): the run waits for it, as system() does.
  struct sigaction ignore {
  }, saved[std::size(kStopSignals)];
  ignore.sa_handler = SIG_IGN;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    (void)::sigaction(kStopSignals[i], &ignore, &saved[i]);
  pid_t pid = ::fork();
  if (pid == 0) startcommand(command);
  // A command that could not be started changes nothing in the run.
  int status = 0;
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    (void)::sigaction(kStopSignals[i], &saved[i], nullptr);
}

}  // namespace clanrank
