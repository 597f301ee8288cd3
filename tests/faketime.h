// Running a process under libfaketime without leaving anything in
// /dev/shm. The library keeps a semaphore and a shared segment, and a
// process that finds none it may open makes its own, named after itself,
// which it removes only when it ends normally: never when it is killed,
// calls _exit or execs, nor when it changed its user first (as a root run
// on an installation of nobody's does). So every process a test starts
// under the library is given one pair, made by the test open to every
// account, and removed when the test ends.
#pragma once

#include <string>
#include <vector>

namespace testutil {

// The path of libfaketime; throws where the faketime package is missing.
std::string faketimelibrary();

// The variables that run a program at `when` ("2026-12-21 12:00:00") under
// the library, as NAME=value: the library, the time, the real monotonic
// clock (the lock's timeouts keep it) and the test's shared pair.
std::vector<std::string> faketimeenv(const std::string& when);

// Remove the test's pair: the suite's main calls them when each test
// starts (for a pair a killed test of a process with this pid left) and
// ends.
void beginfaketime();
void endfaketime();

}  // namespace testutil
