/*
 * Runs a command and returns its wall time and peak memory. run builds the child's environment
 * from the bench's own plus the command's changes, turns both string lists into null-ended pointer
 * arrays, spawns, waits and checks the exit status. It returns only for a child that exited with
 * 0; otherwise the process ends with status 1.
 */
#include "spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace bench {

namespace {

std::string nameof(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

std::vector<std::string> childenv(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool changed = false;
    for (const std::string& c : changes) changed = changed || nameof(c) == nameof(*e);
    if (!changed) env.emplace_back(*e);
  }
  // Only entries with '=' come back; a bare name was dropped above and stays unset.
  for (const std::string& c : changes)
    if (c.find('=') != std::string::npos) env.push_back(c);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

Sample run(const Command& command) {
  // Copies, because posix_spawn wants char* and command is const; they must outlive a and e, which
  // point into them.
  std::vector<std::string> argv = command.argv, env = childenv(command.env);
  std::vector<char*> a = pointers(argv), e = pointers(env);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const double start = now();
  pid_t pid;
  int err = posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&fa);
  if (err != 0) {
    std::fprintf(stderr, "%s: cannot start (error %d)\n", a[0], err);
    std::exit(1);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  const double seconds = now() - start;
  // WEXITSTATUS means something only after a normal exit, so a child killed by a signal is caught
  // first.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed with status %d\n", a[0], status);
    std::exit(1);
  }
  return {seconds, ru.ru_maxrss};
}

}  // namespace bench
