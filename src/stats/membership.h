// Membership files: "users/<n>/group.dat" names user n's group on its first
// line. The name is what a line read into a 30-byte buffer holds: at most 29
// bytes, ended at the first CR, LF or NUL. A first line that is only LF is
// the empty name, a group like any other. A file that cannot be opened, or
// that yields no byte at all, means the user is in no group.
//
// Only regular files and block devices are read. A FIFO, a terminal or any
// other character device is refused unread (unreadable): reading one takes
// bytes from whoever writes it, a root run's typed-ahead line at a
// terminal, and --check would take them as much as a run.
//
// The pieces below are shared by both ways of scanning (scan.h): one open,
// read and close after another, or many at once through io_uring.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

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

// The pieces of readmembership, for a scan that makes the calls itself.

// The flags every membership file is opened with.
int membershipopenflags();
// "<user>/group.dat" into `path`, NUL-terminated; returns the length of
// "<user>", the user's directory.
inline constexpr std::size_t kMembershipPathSize = 32;
std::size_t membershippath(std::size_t user, char (&path)[kMembershipPathSize]);
// The resolve flags of an open that follows no link (openat2's).
std::uint64_t nolinksresolve();
// After the open: 0 when the file may be read, else why not (ENXIO for a
// character device, EMLINK for a file with another name when links are not
// followed, or fstat's error). `st` gets what fstat gave.
int mayread(int fd, bool followlinks, struct stat* st = nullptr);
// What an open that failed with `err` means.
Membership::State openfailure(int err);
// Reads as much of the first line as a name can hold, by read(); the bytes
// read, or -1.
ssize_t readfirstline(int fd, unsigned char* line, std::size_t size);
// Whether `c` ends the name.
bool endsname(unsigned char c);
// What `got` bytes of a first line (or -1: the read failed) give.
Membership membershipfrom(const unsigned char* line, ssize_t got);

}  // namespace clanrank
