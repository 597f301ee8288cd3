// Record layouts of the three binary files the program touches, and their
// little-endian codecs.
//
// The files belong to the BBS installation and to other programs that read
// them, so their bytes are fixed: every field is decoded and encoded one byte
// at a time at its documented offset, never by casting a packed struct. In
// memory a record holds only the fields the program uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace clanrank {

// ---- little-endian field access ------------------------------------------

inline std::uint16_t getle16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t getle32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
inline std::uint64_t getle64(const unsigned char* p) {
  return std::uint64_t{getle32(p)} | std::uint64_t{getle32(p + 4)} << 32;
}
inline void putle16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void putle32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void putle64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// ---- user base: "data/userbase.dat", owned by the BBS, read only ----------

namespace userlayout {
inline constexpr std::size_t size = 316;
inline constexpr std::size_t ulbytes = 192;  // u64
inline constexpr std::size_t dlbytes = 200;  // u64
inline constexpr std::size_t ulfiles = 208;  // u16
inline constexpr std::size_t dlfiles = 210;  // u16
inline constexpr std::size_t stamp = 252;    // u32, tells which account holds the slot
inline constexpr std::size_t auxword = 270;  // u16, copied into the week base, never read
static_assert(auxword + 2 <= size);
}  // namespace userlayout

// An account's counters: the six fields a run uses of a user record (the
// other 290 bytes are the host's own), and what a week base record holds:
// a user's counters at the start of the week, and, after the week phase,
// in place, the user's amounts for the week (auxword and stamp then
// unused).
struct counters {
  std::uint64_t ulbytes = 0;
  std::uint64_t dlbytes = 0;
  std::uint32_t stamp = 0;
  std::uint16_t ulfiles = 0;
  std::uint16_t dlfiles = 0;
  std::uint16_t auxword = 0;
};
using userrec = counters;
using weekrec = counters;

userrec decodeuserrec(const unsigned char* bytes);

// ---- week base: "data/clanrank.week" --------------------------------------
// A 4-byte signed start day, then one weekrec per user in user-number order.

namespace weeklayout {
inline constexpr std::size_t headersize = 4;
inline constexpr std::size_t size = 28;
inline constexpr std::size_t ulbytes = 0;    // u64
inline constexpr std::size_t dlbytes = 8;    // u64
inline constexpr std::size_t ulfiles = 16;   // u16
inline constexpr std::size_t dlfiles = 18;   // u16
inline constexpr std::size_t auxword = 20;   // u16
inline constexpr std::size_t reserved = 22;  // 2 bytes, written as zero
inline constexpr std::size_t stamp = 24;     // u32
static_assert(stamp + 4 == size);
}  // namespace weeklayout

weekrec decodeweekrec(const unsigned char* bytes);
void encodeweekrec(const weekrec& rec, unsigned char* bytes);

// ---- group table: "data/clanrank.dat" -------------------------------------

namespace grouplayout {
inline constexpr std::size_t size = 56;
inline constexpr std::size_t name = 0;  // 32 bytes, zero-terminated, zero-padded
inline constexpr std::size_t namesize = 32;
inline constexpr std::size_t ulbytes = 32;   // u64
inline constexpr std::size_t wulbytes = 40;  // u64
inline constexpr std::size_t ulfiles = 48;   // u16, wraps
inline constexpr std::size_t wulfiles = 50;  // u16, wraps
inline constexpr std::size_t num = 52;       // u16, position in the file
inline constexpr std::size_t nmembers = 54;  // u16, wraps
static_assert(nmembers + 2 == size);
}  // namespace grouplayout

// Longest group name: what a 30-byte line buffer holds.
inline constexpr std::size_t maxgroupname = 29;

struct grouprec {
  char name[grouplayout::namesize] = {};  // zero-terminated, zero after the end
  std::uint64_t ulbytes = 0;
  std::uint64_t wulbytes = 0;
  std::uint16_t ulfiles = 0;
  std::uint16_t wulfiles = 0;
  std::uint16_t num = 0;
  std::uint16_t nmembers = 0;
};

void encodegrouprec(const grouprec& rec, unsigned char* bytes);

// A group's name: the bytes before its terminator.
inline std::string_view nameof(const grouprec& g) {
  std::size_t n = 0;
  while (n < sizeof g.name && g.name[n] != '\0') ++n;
  return {g.name, n};
}
// The name is taken up to its first zero byte, at most namesize - 1 bytes,
// and zero-padded, so the record's name is always terminated.
grouprec decodegrouprec(const unsigned char* bytes);

}  // namespace clanrank
