#include "common/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace clanrank {
namespace {

TEST(Shown, EscapesWhatATerminalWouldObey) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Elite Group 1", "Elite Group 1"},
      {"a\ab\bc\td\ne\vf\fg\rh", "a\\ab\\bc\\td\\ne\\vf\\fg\\rh"},
      {"back\\slash", "back\\\\slash"},
      {"\x1b[2J\x1b]0;owned\x07", "\\033[2J\\033]0;owned\\a"},
      {"\x01\x1f\x7f"s, "\\001\\037\\177"},
      {"nul\0byte"s, "nul\\000byte"},
      // Valid UTF-8 stays, up to the highest code point.
      {"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",
       "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
      // C1 controls: U+009B is a one-byte CSI to some terminals.
      {"\xc2\x9b"
       "2J \xc2\x80 \xc2\x9f \xc2\xa0",
       "\\302\\2332J \\302\\200 \\302\\237 \xc2\xa0"},
      // Lone continuation, overlong forms, surrogates, beyond U+10FFFF,
      // cut short sequences.
      {"\x80", "\\200"},
      {"\xc0\xaf \xc1\xbf \xe0\x80\xaf \xf0\x80\x80\xaf",
       "\\300\\257 \\301\\277 \\340\\200\\257 \\360\\200\\200\\257"},
      {"\xed\xa0\x80", "\\355\\240\\200"},
      {"\xf4\x90\x80\x80 \xf5\x80\x80\x80", "\\364\\220\\200\\200 \\365\\200\\200\\200"},
      {"\xe2\x82", "\\342\\202"},
      {"\xe2\x82"
       "A",
       "\\342\\202A"},
      {"\xff\xfe", "\\377\\376"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(shown(bytes), text) << text;
}

}  // namespace
}  // namespace clanrank
