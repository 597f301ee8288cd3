// The configuration file, "configs/bx-clanrank.cfg": plain bytes in which
// five keys are looked for, each followed by its value up to the next single
// quote:
//     HEADER '...'   LINE '...'   FOOTER '...'   MSGCOM '...'   BOARD '...'
// (BOARD, the board's name, goes into the JSON document alone.)
// A value is taken byte for byte (line feeds and ESC included); a missing key
// keeps its default. The scan rules are those existing files were written
// against, quirks included:
//   - a ";" wherever the scan lands on it hides the rest of its line, also
//     inside a value or inside a colour sequence such as "\e[4;33m";
//   - a key is found anywhere, also inside another value; the first wins;
//   - after a partial match the scan resumes behind the byte that failed, so
//     "HHEADER '" does not hold the key, and that byte is never a comment;
//   - a NUL byte ends the text; a value without its closing quote runs to
//     the end.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "disk/fileio.h"
#include "report/templates.h"

namespace clanrank {

// Position right after `key` in `text`, or nothing.
std::optional<std::size_t> ExamineCfg(std::string_view text, std::string_view key);

// The value that starts at `pos`: bytes up to the next single quote or the
// end of the text.
std::string CopyToDot(std::string_view text, std::size_t pos);

// The keys, in the order they are looked for, and which of them a text held.
inline constexpr std::string_view kConfigKeys[] = {"HEADER '", "LINE '", "FOOTER '", "MSGCOM '",
                                                   "BOARD '"};
using ConfigKeys = std::array<bool, std::size(kConfigKeys)>;

// Replaces each template whose key the text holds.
ConfigKeys applyconfig(std::string_view text, Templates* t);

// Reads the file and applies it, telling in *found which keys it held and
// giving its text in *text. `missing` when the file system cannot report on
// it (it is not there, or a directory on the way cannot be searched); an
// error when it is there but cannot be read (or is larger than 1 MiB).
Status readtemplates(const std::string& path, Templates* t, ConfigKeys* found = nullptr,
                     std::string* text = nullptr);

}  // namespace clanrank
