// Colour stripping on arbitrary bytes: never longer, only ever drops bytes,
// text without ESC stays as it is.
#include <string>

#include "check.h"
#include "fuzztargets.h"
#include "report/figures.h"

namespace clanrank::fuzz {

int strip(const std::uint8_t* data, std::size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  std::string out = in;
  stripansi(out);
  FUZZ_CHECK(out.size() <= in.size());
  std::size_t at = 0;
  for (char c : out) {
    at = in.find(c, at);
    FUZZ_CHECK(at != std::string::npos);
    ++at;
  }
  const std::string visible = in.substr(0, in.find('\0'));
  if (visible.find('\x1b') == std::string::npos) FUZZ_CHECK(out == visible);
  return 0;
}

}  // namespace clanrank::fuzz
