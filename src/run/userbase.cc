#include "run/userbase.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/fileio.h"

namespace clanrank {

namespace {
bool cannotopen(int errnum, std::string* err) {
  *err = syserror("Can't open userbase!", errnum);
  return false;
}
}  // namespace

bool loaduserbase(const std::string& path, UserBase* base, std::string* err) {
  base->ub.clear();
  int fd = -1;
  if (!openinput(path, &fd, err)) {
    prefixerror(err, "Can't open userbase!");
    return false;
  }
  std::size_t size = 0;
  if (int e = readablesize(fd, &size); e != 0) {
    (void)::close(fd);
    return cannotopen(e, err);
  }
  const std::size_t promised = size / userlayout::size;
  base->ub.reserve(promised);
  long got = readrecords(
      fd, userlayout::size, promised,
      [&](std::size_t, const unsigned char* rec) { base->ub.push_back(decodeuserrec(rec)); });
  int e = errno;
  (void)::close(fd);
  if (got < 0) return cannotopen(e, err);
  return true;
}

}  // namespace clanrank
