#include "run/userbase.h"

#include <unistd.h>

#include <cerrno>

#include "common/fileio.h"

namespace clanrank {

namespace {
constexpr const char* kCannotOpen = "Can't open userbase!";
bool cannotopen(int errnum, std::string* err) {
  *err = syserror(kCannotOpen, errnum);
  return false;
}
}  // namespace

UserBaseFile::~UserBaseFile() {
  if (fd >= 0) (void)::close(fd);
}

bool openuserbase(const std::string& path, UserBaseFile* file, std::string* err) {
  if (!openinput(path, &file->fd, err)) {
    prefixerror(err, kCannotOpen);
    return false;
  }
  std::size_t size = 0;
  if (!readablesize(file->fd, &size, err)) {
    prefixerror(err, kCannotOpen);
    return false;
  }
  file->promised = size / userlayout::size;
  file->trailing = size % userlayout::size;
  return true;
}

bool readuserbase(UserBaseFile* file, UserBase* base, std::string* err) {
  base->ub.clear();
  base->ub.reserve(file->promised);
  long got = readrecords(
      file->fd, userlayout::size, file->promised,
      [&](std::size_t, const unsigned char* rec) { base->ub.push_back(decodeuserrec(rec)); });
  int e = errno;
  (void)::close(file->fd);
  file->fd = -1;
  return got >= 0 || cannotopen(e, err);
}

bool loaduserbase(const std::string& path, UserBase* base, std::string* err) {
  UserBaseFile file;
  return openuserbase(path, &file, err) && readuserbase(&file, base, err);
}

}  // namespace clanrank
