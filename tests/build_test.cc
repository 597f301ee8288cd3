// Keeps the sanitizer preset honest: its tests must really run sanitized.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(Build, SanitizerPresetIsReallySanitized) {
  EXPECT_EQ(kAddressSanitizer, static_cast<bool>(CLANRANK_SANITIZED));
}
