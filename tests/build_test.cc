// Keeps the sanitizer preset honest: its tests must really run sanitized.
#include <gtest/gtest.h>

#include <fstream>

#include "testutil.h"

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

// The fault-injecting twins of the disk and the runner are the test
// library's: the shipped binary cannot fail or kill itself on purpose.
TEST(Build, TheProgramHoldsNoFaultInjection) {
  if (!std::ifstream("/usr/bin/nm")) GTEST_SKIP() << "no nm (apt-get install binutils)";
  const testutil::Result r =
      testutil::Running(testutil::Running::Exactly{},
                        {"/usr/bin/nm", "-C", "--defined-only", CLANRANK_BIN},
                        testutil::runenvironment(""))
          .wait();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("clanrank::RealDisk"), std::string::npos);  // the symbols are there
  for (const char* twin : {"FaultSys", "FaultRunner", "FaultPlan", "FaultDisk"})
    EXPECT_EQ(r.out.find(twin), std::string::npos) << twin;
}
