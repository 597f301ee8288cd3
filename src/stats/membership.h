// Membership files: "users/<n>/group.dat" names user n's group on its first
// line. The name is what a line read into a 30-byte buffer holds: at most 29
// bytes, ended at the first CR, LF or NUL. A file that cannot be opened, or
// that yields no byte at all (empty, a directory, a read error), means the
// user is in no group; a first line that is only LF is the empty name, a
// group like any other.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/records.h"

namespace clanrank {

struct GroupName {
  char text[maxgroupname + 1] = {};
  std::size_t size = 0;
  std::string_view view() const { return {text, size}; }
};

// Reads user `user`'s membership file relative to the open users directory.
// False when the user is in no group. Opens without blocking, so a FIFO
// planted in place of the file cannot hold up the run.
bool readmembership(int usersdir, std::size_t user, GroupName& name);

}  // namespace clanrank
