// The journal behind every in-place write of a regular file, so that a kill
// at any moment leaves the file torn only until the next run, which finds
// it wholly old or wholly new again:
//
//   1. The whole new content goes to a journal file in the data directory
//      (".clanrank-<random>.journal"), which is written, synced and checked;
//      it is PENDING.
//   2. Room for the new content is reserved in the target (fallocate; where
//      the file system has none, the part beyond the old end is written
//      there, which the old content's readers never look at).
//   3. The journal is marked COMMITTED and synced (one 4-byte write).
//   4. The target is overwritten, cut to its new length and synced.
//   5. The journal is removed.
// A run finds the journals left by a killed run first thing under the lock:
// a committed one is finished (steps 4 and 5), a pending one undone (the
// target cut back to its old length, the journal removed), a damaged one
// (killed during step 1) removed. Only journals of the run's own account
// are looked at, and one whose target is no longer the same file is
// dropped. Every system call goes through the Sys it is given.
//
// Layout, little-endian: "CLANJRNL", u32 version (1), u32 state (0 pending,
// 1 committed), u64 device, u64 inode, u64 old size, u64 new size, u32 path
// length, the path, the content, u64 FNV-1a of everything but the state.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/content.h"
#include "disk/sys.h"

namespace clanrank {

// What a journal says about the write it holds.
struct JournalHead {
  std::uint32_t state = 0;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::uint64_t oldsize = 0;
  std::uint64_t newsize = 0;
  std::string target;
};

inline constexpr std::uint32_t kJournalPending = 0;
inline constexpr std::uint32_t kJournalCommitted = 1;

// The journal's size for a content of `size` bytes to `target`.
std::uint64_t journalsize(const std::string& target, std::uint64_t size);

// Writes the journal of `content` for `head` to the open, empty `fd` and
// syncs it. 0 or errno.
int writejournal(Sys& sys, int fd, const JournalHead& head, const Content& content);

// Marks an open journal committed and syncs it. 0 or errno.
int commitjournal(Sys& sys, int fd);

// What recovery found and did, for --check and the run's messages.
struct Recovered {
  std::string journal;  // its path
  std::string target;   // empty when damaged
  // dropped: its file is gone, or another file has its name now; theirs:
  // not the run's account's journal, left alone and unsaid.
  enum Kind { finished, undone, dropped, damaged, theirs } kind = damaged;
  int err = 0;  // a failure that left the journal in place
};

// Finishes, undoes or drops every journal of account `uid` in `datadir`;
// with `dryrun`, only says what it would do.
std::vector<Recovered> recoverjournals(Sys& sys, const std::string& datadir, uid_t uid,
                                       bool dryrun);

// ".clanrank-<16 random hex digits>" followed by `ending`.
std::string randomname(Sys& sys, const char* ending);
bool isrunfile(const std::string& name, const char* ending);

}  // namespace clanrank
