#include "run/userbase.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/fileio.h"

namespace clanrank {

namespace {
// Records per read: large enough to make the reads cheap, small enough that
// only the six decoded fields of each account stay in memory.
constexpr std::size_t kChunkRecords = 1024;
}  // namespace

bool loaduserbase(const std::string& path, UserBase& base, int& err) {
  err = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  std::size_t size = 0;
  err = readablesize(fd, size);
  if (err != 0) {
    (void)::close(fd);
    return false;
  }
  std::size_t expected = size / userlayout::size;
  base.ub.clear();
  base.ub.reserve(expected);

  std::vector<unsigned char> chunk(kChunkRecords * userlayout::size);
  while (base.ub.size() < expected) {
    std::size_t want = std::min(kChunkRecords, expected - base.ub.size());
    ssize_t got = readfull(fd, chunk.data(), want * userlayout::size);
    if (got < 0) {
      err = errno;
      (void)::close(fd);
      return false;
    }
    std::size_t whole = static_cast<std::size_t>(got) / userlayout::size;
    for (std::size_t i = 0; i < whole; ++i)
      base.ub.push_back(decodeuserrec(chunk.data() + i * userlayout::size));
    if (whole < want) break;  // the file is shorter than its size said
  }
  (void)::close(fd);
  base.users = base.ub.size();
  return true;
}

}  // namespace clanrank
