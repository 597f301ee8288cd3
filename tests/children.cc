/*
 * Starts, signals and reaps child processes, with one mutex guarding a map from each pid to its
 * owner and pidfd. forkchild() and spawnchild() enter a child in the map; waitchild() sleeps
 * outside the mutex but reaps inside it, then drops the entry. Signals first check that the pid is
 * still an unreaped child, so a reused number is not hit. sweepchildren() joins the map with a
 * scan of /proc to find leftovers; orphaned grandchildren appear there only if adoptorphans() ran
 * before.
 */
#include "children.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace testutil {

namespace {

// A recorded child; `owner` is the process that forked or spawned it, for
// a forked child holds a copy of its parent's records.
struct Child {
  pid_t owner;
  int pidfd;
};

// Everything that reaps or signals a child holds this, so that no pid is
// signalled after it was reaped (and could be another process's).
std::mutex lock;
std::map<pid_t, Child> children;

// Through syscall(): this C library's header for them lacks C linkage.
int pidfdopen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
int pidfdsignal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

void record(pid_t pid) {
  // A pidfd of -1 is kept when the kernel gives none: signals then fall back to kill() and waits
  // to short sleeps.
  children[pid] = {::getpid(), pidfdopen(pid)};
}

void forget(pid_t pid) {
  auto found = children.find(pid);
  // An entry copied from the parent by fork() names another owner and is left alone.
  if (found != children.end() && found->second.owner == ::getpid()) {
    if (found->second.pidfd >= 0) (void)::close(found->second.pidfd);
    children.erase(found);
  }
}

int pidfdof(pid_t pid) {
  auto found = children.find(pid);
  return found != children.end() && found->second.owner == ::getpid() ? found->second.pidfd : -1;
}

// Whether `pid` is a child of this process that is not yet reaped; with
// the lock held, it stays one until the lock is let go.
bool ourchild(pid_t pid, bool* ended = nullptr) {
  siginfo_t info{};
  // WNOWAIT leaves an ended child to be reaped later. With WNOHANG a child still running also
  // returns 0 but leaves si_pid at 0, which is how `ended` tells the two apart.
  if (pid <= 1 || ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return false;
  if (ended) *ended = info.si_pid == pid;
  return true;
}

int signallocked(pid_t pid, int sig, bool group) {
  if (!ourchild(pid)) return ESRCH;
  // A child that leads no group gets the signal alone, even when `group` is set.
  if (group && ::getpgid(pid) == pid && pid != ::getpgrp())
    return ::kill(-pid, sig) == 0 ? 0 : errno;
  const int pidfd = pidfdof(pid);
  const int r = pidfd >= 0 ? pidfdsignal(pidfd, sig) : ::kill(pid, sig);
  return r == 0 ? 0 : errno;
}

// The processes whose parent is this one: those it started and those it
// adopted.
std::vector<pid_t> ownprocesses() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  DIR* d = ::opendir("/proc");
  if (!d) return found;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    const std::string stat = "/proc/" + std::string(e->d_name) + "/stat";
    char buf[1024];
    FILE* f = std::fopen(stat.c_str(), "re");
    if (!f) continue;
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const std::string line(buf);
    // The command name may itself hold spaces and parentheses, so parsing starts after the last
    // one: "12 (a) b) S 7" leaves " S 7" and parent 7.
    const std::size_t paren = line.rfind(')');
    long ppid = 0;
    if (paren != std::string::npos &&
        std::sscanf(line.c_str() + paren + 1, " %*c %ld", &ppid) == 1 && ppid == self)
      found.push_back(static_cast<pid_t>(std::stol(e->d_name)));
  }
  ::closedir(d);
  return found;
}

std::string commandof(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), "re");
  std::string cmd;
  if (f) {
    for (int c; (c = std::fgetc(f)) != EOF;) cmd += c == '\0' ? ' ' : static_cast<char>(c);
    std::fclose(f);
  }
  return std::to_string(pid) + " " + cmd;
}

}  // namespace

bool adoptorphans() {
  return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

pid_t forkchild() {
  std::unique_lock<std::mutex> hold(lock);  // never forked while another thread holds it
  // Text still buffered at the fork would otherwise be written twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid > 0) record(pid);
  return pid;
}

pid_t spawnchild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const Streams& streams, bool owngroup) {
  std::vector<char*> cargv, cenv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const std::string& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!streams.in.empty())
    posix_spawn_file_actions_addopen(&fa, 0, streams.in.c_str(), O_RDONLY, 0);
  const int out = O_WRONLY | O_CREAT | O_TRUNC;
  if (!streams.out.empty())
    posix_spawn_file_actions_addopen(&fa, 1, streams.out.c_str(), out, 0644);
  if (!streams.err.empty())
    posix_spawn_file_actions_addopen(&fa, 2, streams.err.c_str(), out, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (owngroup) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
  }
  // Held from the spawn to the record, so that a sweep in another thread cannot reap the pid in
  // between.
  std::lock_guard<std::mutex> hold(lock);
  pid_t pid = -1;
  const int e = posix_spawn(&pid, cargv[0], &fa, &attr, cargv.data(), cenv.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns its error instead of setting errno; it is stored after the clean-up calls,
  // which could change errno.
  if (e != 0) {
    errno = e;
    return -1;
  }
  record(pid);
  return pid;
}

// Exit status 3 gives 3, and a child ended by SIGKILL (9) gives 137, as in a shell.
int Ended::code() const {
  if (!reaped) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

Ended waitchild(pid_t pid, std::chrono::milliseconds limit) {
  using clock = std::chrono::steady_clock;
  // waitpid() takes 0 or -1 as "any child" of a group or of all, so the -1 of a failed fork must
  // not reach it.
  if (pid <= 1) return {};
  auto deadline = clock::now() + limit;
  bool killed = false;
  int ownfd = -1;
  Ended ended;
  for (;;) {
    int pidfd = -1;
    {
      std::lock_guard<std::mutex> hold(lock);
      const pid_t r = ::waitpid(pid, &ended.status, WNOHANG);
      // ECHILD means somebody else reaped it or it never was ours: the record goes too, but
      // `reaped` stays false.
      if (r == pid || (r < 0 && errno == ECHILD)) {
        ended.reaped = r == pid;
        forget(pid);
        break;
      }
      pidfd = pidfdof(pid);
      // An adopted child has no record, so a pidfd is opened once, kept over the rounds and closed
      // at the end.
      if (pidfd < 0 && ownfd < 0) ownfd = pidfdopen(pid);
      if (pidfd < 0) pidfd = ownfd;
      const auto now = clock::now();
      if (now >= deadline && killed) break;  // unkillable: left to the sweep
      if (now >= deadline) {
        ended.overstayed = killed = true;
        (void)signallocked(pid, SIGKILL, true);
        (void)signallocked(pid, SIGKILL, false);
        deadline = now + std::chrono::seconds(10);
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    // With 2500 ms left the waits are 1000, 1000 and 500 ms; the floor of 1 covers a deadline just
    // passed. The pidfd turns readable when the child ends, so poll() returns early.
    const int ms = static_cast<int>(std::max<long>(1, std::min<long>(left.count(), 1000)));
    if (pidfd >= 0) {
      struct pollfd p = {pidfd, POLLIN, 0};
      (void)::poll(&p, 1, ms);  // EINTR: simply looked at again
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
    }
  }
  if (ownfd >= 0) (void)::close(ownfd);
  if (ended.overstayed)
    std::fprintf(stderr, "clanrank-tests: child %d ran past %lld ms and was killed\n",
                 static_cast<int>(pid), static_cast<long long>(limit.count()));
  return ended;
}

int signalchild(pid_t pid, int sig, bool group) {
  std::lock_guard<std::mutex> hold(lock);
  return signallocked(pid, sig, group);
}

std::vector<std::string> sweepchildren() {
  std::vector<std::string> running;
  // Killing a child can hand its own children to this process, and they show up only in the next
  // scan; hence several rounds, ended early once nothing is found.
  for (int round = 0; round < 8; ++round) {
    std::vector<pid_t> pids = ownprocesses();
    {
      std::lock_guard<std::mutex> hold(lock);
      for (const auto& [pid, child] : children)
        if (child.owner == ::getpid()) pids.push_back(pid);
      std::sort(pids.begin(), pids.end());
      pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
      for (pid_t pid : pids) {
        bool ended = false;
        // The scan ran without the lock, so a pid may be gone by now. One that has ended is not
        // reported, but is still reaped below.
        if (!ourchild(pid, &ended) || ended) continue;
        running.push_back(commandof(pid));
        (void)signallocked(pid, SIGKILL, true);
        (void)signallocked(pid, SIGKILL, false);
      }
    }
    if (pids.empty()) break;
    // Outside the lock, because waitchild() takes the same non-recursive mutex.
    for (pid_t pid : pids) (void)waitchild(pid, std::chrono::seconds(5));
  }
  return running;
}

}  // namespace testutil
