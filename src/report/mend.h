// A group name as a report row shows it. Names come from membership files
// that every member writes, and the reports are shown to every caller, so
// a name may colour itself but do nothing else to a caller's terminal:
// each control byte (1..31 and 127) becomes "?", except an ESC that begins
// a colour sequence (ESC "[", digits and ";" only, "m"), which is kept
// whole. No name can move the cursor, clear the screen, retitle the
// terminal (ESC "]" ... BEL) or ring its bell.
#pragma once

#include <string>
#include <string_view>

namespace clanrank {

std::string mendname(std::string_view name);

}  // namespace clanrank
