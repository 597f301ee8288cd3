/*
 * Opens the user base, sizes it and decodes its whole records into memory, in two steps that share
 * one descriptor held by the file object.
 */
#include "run/userbase.h"

#include <unistd.h>

#include <cerrno>

#include "disk/fileio.h"

namespace clanrank {

UserBaseFile::~UserBaseFile() {
  if (fd >= 0) (void)::close(fd);
}

int openuserbase(const std::string& path, UserBaseFile* file) {
  if (int e = openinput(path, &file->fd); e != 0) return e;
  std::size_t size = 0;
  // A failure here leaves the descriptor open for the destructor to close.
  if (int e = readablesize(file->fd, &size); e != 0) return e;
  file->promised = size / userlayout::size;
  file->trailing = size % userlayout::size;
  return 0;
}

int readuserbase(UserBaseFile* file, UserBase* base) {
  base->ub.clear();
  base->ub.reserve(file->promised);
  long got = readrecords(
      file->fd, userlayout::size, file->promised,
      [&](std::size_t, const unsigned char* rec) { base->ub.push_back(decodeuserrec(rec)); });
  // Taken before the close, which may change errno; records decoded before a failure stay in the
  // base.
  int e = got < 0 ? errno : 0;
  (void)::close(file->fd);
  // Keeps the destructor from closing the number again.
  file->fd = -1;
  return e;
}

int loaduserbase(const std::string& path, UserBase* base) {
  UserBaseFile file;
  int e = openuserbase(path, &file);
  return e != 0 ? e : readuserbase(&file, base);
}

}  // namespace clanrank
