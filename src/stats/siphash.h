// SipHash-2-4, a keyed hash: without the 128-bit key nobody can choose
// inputs that collide, so a table indexed by it stays fast on any input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace clanrank {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

std::uint64_t siphash(const SipKey& key, std::string_view data);

// A key no one can predict, drawn afresh for each run.
SipKey randomsipkey();

}  // namespace clanrank
