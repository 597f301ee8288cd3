// Text from outside (paths, group names, configuration values) as a
// message may show it on a terminal: control bytes escaped as `ls -b` shows
// them, so no byte of it can move the cursor or rewrite the line the sysop
// reads.
#pragma once

#include <string>
#include <string_view>

namespace clanrank {

std::string shown(std::string_view bytes);

}  // namespace clanrank
