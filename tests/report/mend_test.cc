#include "report/mend.h"

#include <gtest/gtest.h>

#include <string>

#include "common/escape.h"

namespace clanrank {
namespace {

TEST(MendName, KeepsColoursAndDisarmsEveryOtherControl) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Elite [Crew] 99", "Elite [Crew] 99"},
      {"\x1b[1;31mRed\x1b[0m", "\x1b[1;31mRed\x1b[0m"},
      {"\x1b[m\x1b[;m", "\x1b[m\x1b[;m"},
      // Cursor moves, clearing, scrolling regions: not colours.
      {"\x1b[2J\x1b[H\x1b[10;1H\x1b[1;24r", "?[2J?[H?[10;1H?[1;24r"},
      {"\x1b[1;31", "?[1;31"},  // unfinished at the end
      {"\x1b[?25l", "?[?25l"},
      {"\x1b]0;pwned\x07", "?]0;pwned?"},
      {"\x1b"
       "c",
       "?c"},
      {"\x1b", "?"},
      {"\x1b\x1b[33m", "?\x1b[33m"},
      {"bell\x07 cr\r lf\n tab\t bs\b del\x7f \x01\x1f", "bell? cr? lf? tab? bs? del? ??"},
      // Bytes above 127 are the board's own character set.
      {"\xb0\xb1\xb2\xdb \x9b", "\xb0\xb1\xb2\xdb \x9b"},
  };
  for (const auto& [name, row] : cases) EXPECT_EQ(mendname(name), row) << shown(name);
}

}  // namespace
}  // namespace clanrank
