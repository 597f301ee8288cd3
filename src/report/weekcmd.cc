#include "report/weekcmd.h"

#include <cstdio>
#include <cstdlib>

namespace clanrank {

std::string mkmsg(std::string_view tpl, std::string_view txtpath, std::string_view gfxpath) {
  std::string cmd;
  for (std::size_t i = 0; i < tpl.size(); ++i) {
    char c = tpl[i];
    if (c == '%') {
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

void runcommand(const std::string& command) {
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  // Its outcome is not looked at; GCC will not take a (void) cast for that.
  int status = std::system(command.c_str());
  (void)status;
}

}  // namespace clanrank
