// The four templates of a run and their built-in defaults. Header is plain
// text; Line and Footer are formats (see format.h): Line receives rank,
// group name, members, files, bytes; Footer receives uploaded bytes,
// downloaded bytes, groups, uploaded files, downloaded files, members.
// Msgline is the end-of-week command (see weekcmd.h), empty by default.
// Beside them the configuration gives the board's name, which only the
// JSON document shows (report/json.h), empty by default.
#pragma once

#include <string>

namespace clanrank {

std::string defaultheader();
std::string defaultline();
std::string defaultfooter();

struct Templates {
  std::string Header = defaultheader();
  std::string Line = defaultline();
  std::string Footer = defaultfooter();
  std::string Msgline;
  std::string Board;  // CP437 bytes
};

}  // namespace clanrank
