/*
 * Computes a keyed 64-bit hash of a byte string and makes the key for it. siphash() seeds four
 * words from the key, absorbs the input eight bytes at a time, then a last word holding the
 * remainder and the length, and folds the state into one value. The same key and bytes give the
 * same hash, so a table must keep one key for its lifetime.
 */
#include "stats/siphash.h"

#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "common/records.h"

namespace clanrank {

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) {
  // b must stay within 1 to 63: at 0 the right shift would be by 64, which is undefined.
  return x << b | x >> (64 - b);
}

struct State {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  }
};

}  // namespace

std::uint64_t siphash(const SipKey& key, std::string_view data) {
  State s{0x736f6d6570736575ull ^ key.k0, 0x646f72616e646f6dull ^ key.k1,
          0x6c7967656e657261ull ^ key.k0, 0x7465646279746573ull ^ key.k1};
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t whole = data.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(getle64(p + i));
  // The length's low byte takes the top eight bits and at most seven left-over bytes fill those
  // below, so they never overlap. For 11 bytes, 8 are absorbed above, 3 land in bits 0 to 23, and
  // the top byte is 11.
  std::uint64_t last = std::uint64_t{data.size() & 0xff} << 56;
  for (std::size_t i = whole; i < data.size(); ++i)
    last |= std::uint64_t{p[i]} << (8 * (i - whole));
  s.absorb(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

SipKey randomsipkey() {
  unsigned char bytes[16];
  if (::getrandom(bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes))
    return SipKey{getle64(bytes), getle64(bytes + 8)};
  // No kernel randomness: still a key that differs from run to run.
  auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return SipKey{now ^ 0x9e3779b97f4a7c15ull, static_cast<std::uint64_t>(::getpid()) << 32 ^ now};
}

}  // namespace clanrank
