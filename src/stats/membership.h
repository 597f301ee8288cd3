// Membership files: "users/<n>/group.dat" names user n's group on its first
// line. The name is what a line read into a 30-byte buffer holds: at most 29
// bytes, ended at the first CR, LF or NUL. A first line that is only LF is
// the empty name, a group like any other. A file that cannot be opened, or
// that yields no byte at all, means the user is in no group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/records.h"

namespace clanrank {

// What one user's membership file gave. 31 bytes, so that a million of
// them can be read ahead in little memory.
struct Membership {
  enum State : std::uint8_t {
    absent,      // no file (or no user directory): no group
    empty,       // opened, but not one byte came: no group
    unreadable,  // could not be opened or read for another reason: no group
    named,       // the first line names the group
  };
  State state = absent;
  std::uint8_t size = 0;
  char text[maxgroupname] = {};
  std::string_view name() const { return {text, size}; }
  bool grouped() const { return state == named; }
};

// Reads user `user`'s membership file relative to the users directory,
// which may be open for searching only (O_PATH). Opens without blocking,
// so a FIFO planted in place of the file cannot hold up the run. Without
// `followlinks`, a symbolic link on the way (users/<n> or its group.dat)
// counts as no file, and so does a file with a second name: a run that
// stays root follows no link it did not make.
Membership readmembership(int usersdir, std::size_t user, bool followlinks = true);

}  // namespace clanrank
