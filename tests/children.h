// The processes a test starts, and the only ways the suite signals and
// waits for them. A child is recorded when it is forked or spawned, with a
// pidfd taken before anything could reap it; a signal goes only to a child
// of this process (pid above 1, not yet reaped), or to the process group it
// leads; every wait is bounded and ends a child that overstays. The test
// process adopts what its children leave behind (a child subreaper), so
// that at the end of each test whatever is left, recorded or adopted, is
// killed and reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testutil {

// How long a wait lets a child run: far longer than any run of the suite
// takes, and well inside a test's timeout, so that the test can still say
// what hung.
inline constexpr std::chrono::milliseconds kChildLimit = std::chrono::seconds(30);

// Makes this process the reaper of its orphaned descendants; main() does
// it once, before any test.
bool adoptorphans();

// fork(), recording the child in the parent. In the child it returns 0 and
// the child's own children are its own to record. -1 when fork failed.
pid_t forkchild();

// Where a spawned child's standard streams go: "" leaves one as it is.
struct Streams {
  std::string in, out, err;
};

// posix_spawn of exactly `argv` (a full path first) with exactly `env`, as
// the leader of a process group of its own when `owngroup`; recorded.
// Returns the pid, or -1 with errno set.
pid_t spawnchild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const Streams& streams, bool owngroup);

// How a child ended.
struct Ended {
  bool reaped = false;      // false: it was not ours to wait for (ECHILD)
  bool overstayed = false;  // it outran the limit and was killed
  int status = 0;           // as waitpid gave it
  // The exit status, 128 + the signal for a child killed, -1 when not reaped.
  int code() const;
};

// Waits for the child `pid`, retrying on EINTR; one that is still running
// after `limit` is killed with its process group, and reaped.
Ended waitchild(pid_t pid, std::chrono::milliseconds limit = kChildLimit);

// Sends `sig` to `pid`, or with `group` to the process group it leads,
// only if `pid` is above 1 and a child of this process not yet reaped
// (whether forked, spawned or adopted). A group is signalled only when
// `pid` leads it, never this process's own. Returns errno: ESRCH when it is
// not ours.
int signalchild(pid_t pid, int sig, bool group);

// Kills and reaps every child this process still has, and what they left;
// returns a line for each that was still running ("pid command").
std::vector<std::string> sweepchildren();

}  // namespace testutil
