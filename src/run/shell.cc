#include "run/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "common/escape.h"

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

bool writeall(int to, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t w = ::write(to, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// One of the command's two outputs on its way to the run's.
struct Stream {
  int from, to;
  bool escape;          // to a terminal, its control bytes escaped
  std::string pending;  // escaped: the start of a line not yet ended
};

constexpr std::size_t kLongestHeld = 4096;  // a longer unended line goes as it is

// Escaped, whole lines go out, and the last unended one with `flush`.
bool sendlines(Stream& s, bool flush) {
  std::size_t start = 0;
  for (std::size_t end; (end = s.pending.find('\n', start)) != std::string::npos; start = end + 1)
    if (!writeall(s.to, shownasis(std::string_view(s.pending).substr(start, end - start)) + "\n"))
      return false;
  s.pending.erase(0, start);
  if (!flush && s.pending.size() < kLongestHeld) return true;
  const std::string rest = shownasis(s.pending);
  s.pending.clear();
  return writeall(s.to, rest);
}

void copyout(Stream& s, bool flush = false) {
  char buf[4096];
  ssize_t n;
  while ((n = ::read(s.from, buf, sizeof buf)) > 0) {
    const std::string_view bytes(buf, static_cast<std::size_t>(n));
    if (s.escape) s.pending.append(bytes);
    // The run's own output gone: the rest is dropped.
    if (!(s.escape ? sendlines(s, false) : writeall(s.to, bytes))) return;
  }
  if (flush && s.escape) (void)sendlines(s, true);
}

// Relays both pipes until the shell has ended and they hold nothing more.
// A background process of the command may keep them open: once the shell
// has ended, what is there is relayed and the pipes are closed.
int relay(pid_t pid, Stream (&streams)[2]) {
  struct pollfd fds[2] = {{streams[0].from, POLLIN, 0}, {streams[1].from, POLLIN, 0}};
  int status = 0;
  bool ended = false, waited = false;
  while (!ended) {
    int n = ::poll(fds, 2, 100);
    for (int i = 0; n > 0 && i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) copyout(streams[i]);
      if (fds[i].revents & (POLLHUP | POLLERR)) fds[i].fd = -1;
    }
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    waited = r == pid;
    if (waited || (r < 0 && errno != EINTR)) ended = true;
  }
  copyout(streams[0], true);
  copyout(streams[1], true);
  if (!waited) return 127;  // its status is lost: never taken for success
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

}  // namespace

int runshell(const std::string& command, bool escapeatterminal) {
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
      Stream streams[2] = {
          {out[0], STDOUT_FILENO, escapeatterminal && ::isatty(STDOUT_FILENO) == 1, {}},
          {err[0], STDERR_FILENO, escapeatterminal && ::isatty(STDERR_FILENO) == 1, {}}};
      status = relay(pid, streams);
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
