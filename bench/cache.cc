#include "cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bench {

std::string dropcaches() {
  const char* const knob = "/proc/sys/vm/drop_caches";
  if (::geteuid() != 0) return "not running as root";
  ::sync();
  int fd = ::open(knob, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot open ") + knob + ": " + std::strerror(errno);
  // 3: the page cache, and the dentries and inodes of the slab caches.
  const bool written = ::write(fd, "3\n", 2) == 2;
  const int err = errno;
  ::close(fd);
  if (!written) return std::string("cannot write ") + knob + ": " + std::strerror(err);
  return "";
}

}  // namespace bench
