// SipHash-2-4 against its authors' reference vectors, and keys that differ
// from run to run.
#include "stats/siphash.h"

#include <gtest/gtest.h>

#include <string>

namespace clanrank {
namespace {

TEST(SipHash, ReferenceVectors) {
  const SipKey key{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
  std::string message;
  for (char c = 0; c < 15; ++c) message += c;
  EXPECT_EQ(siphash(key, ""), 0x726fdb47dd0e0e31ull);
  EXPECT_EQ(siphash(key, message), 0xa129ca6149be45e5ull);
  EXPECT_NE(randomsipkey().k0, randomsipkey().k0);
}

}  // namespace
}  // namespace clanrank
