// What the benchmark tools share: a failure ends the tool in perror form,
// and a buffer is written whole or not at all.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tools {

[[noreturn]] inline void die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

// Every byte of `bytes` to `fd`, or the tool ends naming `what`.
inline void writeall(int fd, const std::vector<unsigned char>& bytes, const std::string& what) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) die(what);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace tools
