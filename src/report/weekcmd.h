// The end-of-week command: the MSGCOM template with the finished weekly
// report's paths put in, run through the shell.
//
//   %t %T -> <weekrep>.txt      %g %G -> <weekrep>.gfx      %% -> %
//   % before any other character: the % is dropped, the character read as
//   usual; a final % gives nothing; CR and LF are dropped everywhere.
//
// The paths go in as they stand, unquoted: they are the operator's own -w
// argument, and templates quote them where they need to.
#pragma once

#include <string>
#include <string_view>

namespace clanrank {

std::string mkmsg(std::string_view tpl, std::string_view txtpath, std::string_view gfxpath);

}  // namespace clanrank
