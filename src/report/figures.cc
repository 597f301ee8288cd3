/*
 * Two independent text helpers: one builds its digits backwards from the end of a buffer, the
 * other compacts a string in place.
 */
#include "report/figures.h"

namespace clanrank {

std::string StyleNum(std::uint64_t value) {
  char buf[32];
  char* p = buf + sizeof buf;
  int digits = 0;
  do {
    // For 1234 the dot is written after 4, 3 and 2, just before the 1.
    if (digits != 0 && digits % 3 == 0) *--p = '.';
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
    ++digits;
  } while (value != 0);
  return std::string(p, buf + sizeof buf);
}

void stripansi(std::string& text) {
  constexpr char esc = 27;
  std::size_t r = 0;
  std::size_t w = 0;
  std::size_t end = text.find('\0');
  if (end == std::string::npos) end = text.size();
  while (r < end) {
    if (text[r] != esc) {
      text[w++] = text[r++];
      continue;
    }
    if (r + 1 >= end) break;  // ESC is the last byte: dropped
    std::size_t j = r + 2;
    while (j < end && static_cast<signed char>(text[j]) <= 64) ++j;
    if (j >= end) break;  // unfinished sequence: dropped with all after it
    if (text[j] == 'm') {
      r = j + 1;
    } else {
      // Copies the ESC alone; the bytes behind it follow as plain text in later rounds.
      text[w++] = text[r++];
    }
  }
  text.resize(w);
}

}  // namespace clanrank
