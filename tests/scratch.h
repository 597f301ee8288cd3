// The test's own temporary root, and the only ways the suite removes files
// or freezes them. Every temporary directory of a test lies below a root
// made when the test starts and removed when it ends; nothing outside that
// root is ever removed, whatever path a test builds: the remover refuses an
// empty path, "/", "..", a path through a link and a path outside the root,
// never crosses into another file system and never follows a link. Files a
// test made immutable or append-only are thawed before they are removed.
#pragma once

#include <string>

namespace testutil {

// What a removal refused or could not do: errno and the entry concerned.
struct Removal {
  int err = 0;
  std::string path;
  bool ok() const { return err == 0; }
};

// The current test's root: made by begintestroot, "" outside a test.
const std::string& testroot();

// Makes a fresh root below $TMPDIR (or /tmp) for the test that starts, and
// points TMPDIR at it so that what the test's processes make goes there.
// Roots that a killed test left (their process gone) are removed first.
// Returns errno.
int begintestroot();

// Thaws what the test froze and removes its root with everything in it;
// TMPDIR is as it was before.
Removal endtestroot();

// Removes `path` and everything below it; `path` must lie below the test's
// root (it may not be the root itself). A path that is not there is no
// error.
Removal removetree(const std::string& path);

// Flags the file system keeps on a file.
enum class Frozen { kImmutable, kAppendOnly };

// Sets the flag on `path` (a regular file or directory below the test's
// root) and records it, so that it is cleared whatever the test does.
// Returns errno: EOPNOTSUPP or ENOTTY where the file system has no flags.
int freeze(const std::string& path, Frozen how);

// Clears both flags of `path` or, for a directory, of everything frozen
// below it too. Returns errno.
int thaw(const std::string& path);

}  // namespace testutil
