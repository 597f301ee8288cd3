/*
 * Builds the default Header, Line and Footer, laid out for 79 columns once the colour sequences
 * are taken out.
 */
#include "report/templates.h"

namespace clanrank {

namespace {
// Right end of the title bar: 17 columns.
constexpr const char kCredit[] = "(c) ClanRank team";
// sizeof counts the closing NUL. The title bar is 23 + 39 + 17 = 79 columns, so another length
// would break its width.
static_assert(sizeof kCredit - 1 == 17);
}  // namespace

std::string defaultheader() {
  return "\x1b[2J\x1b[H\x1b[4;33m" + std::string(79, ' ') + "\x1b[0m\n" +
         "\x1b[4;33;44mBrindlex-ClanRank v1.oo" + std::string(39, ' ') + kCredit + "\x1b[0m\n" +
         "\n" +
         "\x1b[35mNo# Organization (Group)                Members  Uploaded Files  Uploaded "
         "Bytes\n" +
         "\x1b[34m" + std::string(79, '-') + "\n";
}

std::string defaultline() {
  // 4 + 31 + 1 + 11 + 1 + 15 + 1 + 15 = 79 columns; longer texts are cut, but a rank of 100 adds a
  // column.
  return "\x1b[33m%02ld. \x1b[0m%-31.31s %11.11s %15.15s %15.15s\n";
}

std::string defaultfooter() {
  return "\x1b[34m" + std::string(79, '-') + "\n" +
         "\x1b[32mUploaded Bytes\x1b[33m: \x1b[0m%14.14s \x1b[32mDownloaded Bytes\x1b[33m: "
         "\x1b[0m%14.14s \x1b[32mGroups \x1b[33m: \x1b[0m%6.6s\n"
         "\x1b[32mUploaded Files\x1b[33m: \x1b[0m%14.14s \x1b[32mDownloaded Files\x1b[33m: "
         "\x1b[0m%14.14s \x1b[32mMembers\x1b[33m: \x1b[0m%6.6s\n";
}

}  // namespace clanrank
