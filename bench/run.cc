/*
 * Starts programs and measures them, drops the kernel's caches, and keeps the bench's trees up to
 * date. preparetree compares a tree's record with the wanted group count and week, and calls
 * mkinstall for what differs; mkinstall goes through the same run as other commands, so a failure
 * there ends the process too. dropcaches instead hands the reason back as text and leaves the
 * decision to its caller.
 */
#include "run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

extern char** environ;

namespace bench {

namespace {

std::string nameof(const std::string& entry) {
  // An entry without '=' is its own name: find gives npos and substr then takes it all.
  return entry.substr(0, entry.find('='));
}

std::vector<std::string> childenv(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool changed = false;
    // A variable named in changes is left out here whether it is to be set or unset; the loop
    // below adds back only the entries with '=', so "NAME" alone ends up unset.
    for (const std::string& c : changes) changed = changed || nameof(c) == nameof(*e);
    if (!changed) env.emplace_back(*e);
  }
  for (const std::string& c : changes)
    if (c.find('=') != std::string::npos) env.push_back(c);
  return env;
}

// The pointers lead into the strings' own buffers, so the vector must stay alive and unchanged
// while they are used. The closing null ends the array for posix_spawn.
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
  std::vector<std::string> argv = command.argv, env = childenv(command.env);
  std::vector<char*> a = pointers(argv), e = pointers(env);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const double start = now();
  pid_t pid;
  // posix_spawn returns the error number itself, and takes a[0] as a path, without searching PATH.
  int err = posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&fa);
  if (err != 0) {
    std::fprintf(stderr, "%s: cannot start (error %d)\n", a[0], err);
    std::exit(1);
  }
  int status = 0;
  rusage ru{};
  // wait4 reaps this one child and reports its usage alone, so the peak is not mixed with that of
  // earlier runs.
  wait4(pid, &status, 0, &ru);
  const double seconds = now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed with status %d\n", a[0], status);
    std::exit(1);
  }
  return {seconds, ru.ru_maxrss};
}

std::string dropcaches() {
  const char* const knob = "/proc/sys/vm/drop_caches";
  if (::geteuid() != 0) return "not running as root";
  ::sync();
  int fd = ::open(knob, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot open ") + knob + ": " + std::strerror(errno);
  // 3: the page cache, and the dentries and inodes of the slab caches.
  const bool written = ::write(fd, "3\n", 2) == 2;
  // Kept before close, which may change errno.
  const int err = errno;
  ::close(fd);
  if (!written) return std::string("cannot write ") + knob + ": " + std::strerror(err);
  return "";
}

namespace {

struct Made {
  long groups = -1;
  long week = -1;
};

// The Monday mkinstall dates the week base with, in days since the epoch.
long thisweek() {
  const long today = static_cast<long>(std::time(nullptr) / 86400);
  // Goes back to the latest day a multiple of 7 away from 2923: days 2930 to 2936 all give 2930.
  return today - (today - 2923) % 7;
}

Made readmade(const std::string& path) {
  Made m;
  std::ifstream in(path);
  std::string gkey, wkey;
  // A missing or garbled record gives -1 in both fields, which preparetree takes as no record.
  if (!(in >> gkey >> m.groups >> wkey >> m.week) || gkey != "groups" || wkey != "week") return {};
  return m;
}

void writemade(const std::string& path, const Made& m) {
  std::ofstream out(path, std::ios::trunc);
  out << "groups " << m.groups << "\nweek " << m.week << "\n";
  if (!out.flush()) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

void mkinstall(const char* mode, const std::string& root, long users, long groups) {
  std::vector<std::string> argv = {MKINSTALL};
  if (*mode) argv.emplace_back(mode);
  for (const std::string& a : {root, std::to_string(users), std::to_string(groups)})
    argv.push_back(a);
  Sample s = run({argv, {}});
  std::fprintf(stderr, "mkinstall %s%s%ld users, %ld groups: %.1f s\n", mode, *mode ? " " : "",
               users, groups, s.seconds);
}

}  // namespace

std::string preparetree(const std::string& dir, long users, long groups) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(dir.c_str());
    std::exit(1);
  }
  const std::string root = dir + "/bbs-" + std::to_string(users), record = root + ".made";
  const Made want{groups, thisweek()}, have = readmade(record);
  if (have.groups == want.groups && have.week == want.week) return root;
  // Until the tree is whole again it has no record: a bench stopped
  // half-way makes it afresh next time.
  std::remove(record.c_str());
  if (have.groups < 0) {
    mkinstall("", root, users, groups);
  } else {
    if (have.groups != want.groups) mkinstall("--names-only", root, users, groups);
    if (have.week != want.week) mkinstall("--records-only", root, users, groups);
  }
  // Write the new files back now, not in the middle of the timed runs.
  ::sync();
  // Comes last, since a matching record lets the next call return the tree untouched.
  writemade(record, want);
  return root;
}

}  // namespace bench
