// The end-of-week command template: no CR or LF ever comes out; without "%"
// the command is the template less CR and LF.
#include <string>
#include <string_view>

#include "check.h"
#include "fuzztargets.h"
#include "report/weekcmd.h"

namespace clanrank::fuzz {

int command(const std::uint8_t* data, std::size_t size) {
  std::string_view tpl(reinterpret_cast<const char*>(data), size);
  std::string cmd = mkmsg(tpl, "/w.txt", "/w.gfx");
  FUZZ_CHECK(cmd.find('\r') == std::string::npos && cmd.find('\n') == std::string::npos);
  if (tpl.find('%') == std::string_view::npos) {
    std::string plain;
    for (char c : tpl)
      if (c != '\r' && c != '\n') plain += c;
    FUZZ_CHECK(cmd == plain);
  }
  return 0;
}

}  // namespace clanrank::fuzz
