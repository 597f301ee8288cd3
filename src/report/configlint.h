// What --check says about a configuration file that reads without error
// yet does not do what its writer meant. The file is looked at exactly as
// the run reads it (see config.h), and a finding names its line:
//   - a line that starts like a key but is none ("FOOTR '", "LINE='",
//     "msgcom '", "HEADER\""), with the key nearest to it;
//   - a key that a ";" earlier on its line hides from the scan (such as the
//     ";" of a colour sequence "\e[4;33m"), when the key is read from no
//     line before it; a line that begins with ";" is a comment, and the
//     keys in it are left out on purpose;
//   - a conversion in LINE or FOOTER that is printed as it stands instead
//     of taking its argument ("%n", "%*s", "%.2f", one too many).
// Value text is never taken for a key: a line inside a value that spans
// lines is the value's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace clanrank {

struct ConfigFinding {
  enum Kind {
    notakey,  // `text` opens like a key but is none; `key` is the nearest
    hidden,  // `key` stands behind a ';' and is not read; `readfrom` the line it is read from, or 0
    literal,  // `key`'s template prints the conversion `text` as it stands
  };
  std::size_t line = 0;  // 1-based
  Kind kind = notakey;
  std::string text;
  std::string key;
  std::size_t readfrom = 0;
};

// The findings in line order; none for a file that says what it means.
std::vector<ConfigFinding> lintconfig(std::string_view text);

}  // namespace clanrank
