#include "run/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>

namespace clanrank {

namespace {

// Ignored by the run while the command runs; SIGPIPE too, as the relay may
// write to an output that is gone.
constexpr int kStopSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGPIPE};

[[noreturn]] void startcommand(const std::string& command, int out, int err) {
  for (int sig : kStopSignals) (void)::signal(sig, SIG_DFL);
  (void)::setsid();
  int null = ::open("/dev/null", O_RDONLY);
  if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
      ::dup2(err, STDERR_FILENO) < 0)
    ::_exit(127);
  if (::close_range(3, ~0U, 0) != 0) {
    for (int fd = 3, last = static_cast<int>(::sysconf(_SC_OPEN_MAX)); fd < last; ++fd)
      (void)::close(fd);
  }
  ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
  ::_exit(127);
}

void copyout(int from, int to) {
  char buf[4096];
  ssize_t n;
  while ((n = ::read(from, buf, sizeof buf)) > 0) {
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;  // the run's own output is gone: drop the rest
      done += w;
    }
  }
}

// Relays both pipes until the shell has ended and they hold nothing more.
// A background process of the command may keep them open: once the shell
// has ended, what is there is relayed and the pipes are closed.
int relay(pid_t pid, int out, int err) {
  struct pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int status = 0;
  bool ended = false, waited = false;
  while (!ended) {
    int n = ::poll(fds, 2, 100);
    for (int i = 0; n > 0 && i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        copyout(fds[i].fd, i == 0 ? STDOUT_FILENO : STDERR_FILENO);
      if (fds[i].revents & (POLLHUP | POLLERR)) fds[i].fd = -1;
    }
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    waited = r == pid;
    if (waited || (r < 0 && errno != EINTR)) ended = true;
  }
  copyout(out, STDOUT_FILENO);
  copyout(err, STDERR_FILENO);
  if (!waited) return 127;  // its status is lost: never taken for success
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

}  // namespace

int runshell(const std::string& command) {
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  struct sigaction ignore {
  }, saved[std::size(kStopSignals)];
  ignore.sa_handler = SIG_IGN;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    (void)::sigaction(kStopSignals[i], &ignore, &saved[i]);
  // A SIGCHLD ignored by whoever started the run would reap the shell
  // unseen and lose its status; the shell needs it at its default too.
  struct sigaction childdefault {
  }, childsaved;
  childdefault.sa_handler = SIG_DFL;
  (void)::sigaction(SIGCHLD, &childdefault, &childsaved);
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  int status = 127;
  if (::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0) {
    pid_t pid = ::fork();
    if (pid == 0) startcommand(command, out[1], err[1]);
    (void)::close(out[1]);
    (void)::close(err[1]);
    out[1] = err[1] = -1;
    if (pid > 0) {
      // Non-blocking, so that a pipe a background process keeps open
      // never holds the relay up.
      for (int fd : {out[0], err[0]}) (void)::fcntl(fd, F_SETFL, O_NONBLOCK);
      status = relay(pid, out[0], err[0]);
    }
  }
  for (int fd : {out[0], out[1], err[0], err[1]})
    if (fd >= 0) (void)::close(fd);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    (void)::sigaction(kStopSignals[i], &saved[i], nullptr);
  (void)::sigaction(SIGCHLD, &childsaved, nullptr);
  return status;
}

}  // namespace clanrank
