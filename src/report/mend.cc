/*
 * Replaces control bytes in a name with '?' but copies colour sequences whole, so the result is as
 * long as the name.
 */
#include "report/mend.h"

#include <cstddef>

namespace clanrank {

namespace {

bool iscontrol(char c) {
  return (c >= 1 && c <= 31) || c == 127;
}

// Length of the colour sequence at `i`, or 0 when none starts there.
std::size_t colourlength(std::string_view name, std::size_t i) {
  if (name[i] != '\x1b' || i + 1 >= name.size() || name[i + 1] != '[') return 0;
  std::size_t end = i + 2;
  while (end < name.size() && ((name[end] >= '0' && name[end] <= '9') || name[end] == ';')) ++end;
  // ESC[1;31m stops the scan at its m and gives 7; ESC[2J stops at J, gives 0, and comes out as
  // ?[2J.
  return end < name.size() && name[end] == 'm' ? end + 1 - i : 0;
}

}  // namespace

std::string mendname(std::string_view name) {
  std::string mended;
  mended.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    if (std::size_t colour = colourlength(name, i)) {
      mended.append(name.substr(i, colour));
      i += colour;
      continue;
    }
    mended += iscontrol(name[i]) ? '?' : name[i];
    ++i;
  }
  return mended;
}

}  // namespace clanrank
