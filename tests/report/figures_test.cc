#include "report/figures.h"

#include <gtest/gtest.h>

#include <random>

namespace clanrank {
namespace {

TEST(StyleNum, GroupsOfThree) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1.000"},
      {100000, "100.000"},
      {1234567, "1.234.567"},
      {UINT64_MAX, "18.446.744.073.709.551.615"},
      {static_cast<std::uint64_t>(std::int64_t{-1}), "18.446.744.073.709.551.615"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(StyleNum(value), text) << value;
}

std::string stripped(std::string s) {
  stripansi(s);
  return s;
}

TEST(StripAnsi, DropsColourSequencesOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b[33m01. \x1b[0mElite    3\n", "01. Elite    3\n"},
      {"\x1b[2J\x1b[H\x1b[4;33mtext", "\x1b[2J\x1b[Htext"},
      {"plain text", "plain text"},
      {"", ""},
      {"a\x1b[12", "a"},
      {"ab\x1b", "ab"},
      {"\x1b", ""},
      {"\x1bm after", "\x1bm after"},    // the byte after ESC is passed over unseen
      {"\x1b[\xc3\xa9m tail", " tail"},  // bytes 128..255 count as low
      {"\x1b[1;\x1b[31mx", "\x1b[1;x"},  // the inner "[" ends the outer sequence
      {"x\x1b[5Ay", "x\x1b[5Ay"},
      {std::string("a\x1b[1m\0\x1b[2mb", 11), "a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(stripped(in), out) << in;
}

// Text made of plain pieces, colour sequences and other sequences comes out
// as the plain pieces and the other sequences, in order.
TEST(StripAnsi, KeepsTextAndNonColourSequencesOfWellFormedText) {
  std::mt19937 rng(7);
  const std::string plain[] = {"Elite", " ", "12.345", "%", "\xe9t\xe9", "---", "[m]", "m"};
  const std::string colours[] = {"\x1b[0m", "\x1b[4;33;44m", "\x1b[1m", "\x1b[m"};
  const std::string others[] = {"\x1b[2J", "\x1b[H", "\x1b[10;20H", "\x1b[5A"};
  for (int round = 0; round < 20000; ++round) {
    std::string text, expected;
    for (int piece = static_cast<int>(rng() % 12); piece > 0; --piece) {
      auto kind = rng() % 3;
      const std::string& p = kind == 0   ? plain[rng() % std::size(plain)]
                             : kind == 1 ? colours[rng() % std::size(colours)]
                                         : others[rng() % std::size(others)];
      text += p;
      if (kind != 1) expected += p;
    }
    ASSERT_EQ(stripped(text), expected) << text;
  }
}

// On any bytes at all: never longer, only ever drops bytes, and text without
// ESC stays as it is.
TEST(StripAnsi, OnlyDropsBytes) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 24, ' ');
    for (char& c : text)
      c = rng() % 3 ? "\x1b[;0m2AH\xe9"[rng() % 9] : static_cast<char>(rng() % 255 + 1);
    std::string out = stripped(text);
    std::size_t at = 0;
    for (char c : out) {
      at = text.find(c, at);
      ASSERT_NE(at, std::string::npos) << "not a subsequence: " << text;
      ++at;
    }
    if (text.find('\x1b') == std::string::npos) {
      ASSERT_EQ(out, text);
    }
  }
}

}  // namespace
}  // namespace clanrank
