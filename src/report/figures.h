// The two text operations every report goes through: figures rendered with a
// dot between groups of three digits, and colour sequences stripped from the
// ".gfx" text to make its ".txt" twin.
#pragma once

#include <cstdint>
#include <string>

namespace clanrank {

// 1234567 -> "1.234.567"; at most 26 characters. Narrower numbers are widened
// first: unsigned ones without sign, signed ones with it.
std::string StyleNum(std::uint64_t value);

// Removes, in place, every ESC sequence that ends in "m" (colours and
// attributes): after ESC one byte is passed over unseen, then bytes up to the
// first in 65..127; bytes 128..255 count as low and are passed over too. A
// sequence ending in another letter keeps all its bytes, so "\e[2J" and
// "\e[H" stay. A sequence the text ends inside is dropped from its ESC on.
// The text also ends at a NUL byte, as a C string would.
void stripansi(std::string& text);

}  // namespace clanrank
