/*
 * Copies the template into the command one byte at a time, replacing the path marks as it meets
 * them.
 */
#include "report/weekcmd.h"

namespace clanrank {

std::string mkmsg(std::string_view tpl, std::string_view txtpath, std::string_view gfxpath) {
  std::string cmd;
  for (std::size_t i = 0; i < tpl.size(); ++i) {
    char c = tpl[i];
    if (c == '%') {
      // The byte after % is consumed here, so "%%t" gives "%t" and not a path.
      if (++i == tpl.size()) break;
      c = tpl[i];
      if (c == 't' || c == 'T') {
        cmd += txtpath;
        continue;
      }
      if (c == 'g' || c == 'G') {
        cmd += gfxpath;
        continue;
      }
    }
    if (c != '\r' && c != '\n') cmd += c;
  }
  return cmd;
}

}  // namespace clanrank
