/*
 * Checks the CP437 tables and their UTF-8 encoding from two sides. A few bytes are compared with
 * code points and encodings written by hand; then all 256 go through cp437toutf8() as one string,
 * which is decoded here and compared with cp437codepoint(). That second test sets the two
 * functions against each other, so a wrong code point they share could pass it.
 */
#include "report/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace clanrank {
namespace {

TEST(Cp437, CornersOfTheTable) {
  struct {
    unsigned char byte;
    char32_t codepoint;
    const char* utf8;  // written out here, independently of the encoder
  } cases[] = {
      {0x00, 0x0000, ""},  // checked by size below
      {0x1B, 0x001B, "\x1b"},
      {0x20, 0x0020, " "},
      {0x7E, 0x007E, "~"},
      {0x7F, 0x007F, "\x7f"},
      {0x80, 0x00C7, "\xc3\x87"},      // Ç
      {0x9E, 0x20A7, "\xe2\x82\xa7"},  // ₧
      {0xB0, 0x2591, "\xe2\x96\x91"},  // ░
      {0xDB, 0x2588, "\xe2\x96\x88"},  // █
      {0xE1, 0x00DF, "\xc3\x9f"},      // ß
      {0xFE, 0x25A0, "\xe2\x96\xa0"},  // ■
      {0xFF, 0x00A0, "\xc2\xa0"},      // no-break space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(cp437codepoint(c.byte), c.codepoint);
    const std::string in(1, static_cast<char>(c.byte));
    // A C string cannot show a NUL, so the expected single zero byte is built by length.
    const std::string want = c.byte == 0 ? std::string(1, '\0') : std::string(c.utf8);
    EXPECT_EQ(cp437toutf8(in), want);
  }
}

TEST(Cp437, EveryByteIsOneCharacterInOrder) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = cp437toutf8(all);
  // Decoded by hand: each byte gives exactly its own character, in order.
  std::size_t at = 0;
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    ASSERT_LT(at, utf8.size());
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(utf8[at + i]);
      // Also stops at a cut-off sequence: the string's terminating NUL is no continuation byte.
      ASSERT_EQ(next & 0xC0, 0x80);
      // Each continuation byte adds six bits: C3 87 gives 3, then 3 << 6 | 7 = 0xC7.
      c = c << 6 | (next & 0x3F);
    }
    EXPECT_EQ(c, cp437codepoint(static_cast<unsigned char>(b)));
    if (b < 0x80) {
      EXPECT_EQ(c, static_cast<char32_t>(b));  // ASCII as it is
    } else {
      EXPECT_GE(c, 0xA0u);  // never a C1 control character
    }
    EXPECT_TRUE(seen.insert(c).second) << "two bytes show the same character";
    at += length;
  }
  EXPECT_EQ(at, utf8.size());
}

}  // namespace
}  // namespace clanrank
