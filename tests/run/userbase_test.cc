#include "run/userbase.h"

#include <gtest/gtest.h>

#include "testutil.h"

namespace clanrank {
namespace {

TEST(UserBase, WholeRecordsOnlyAndOnlyTheSixFields) {
  testutil::TempDir dir;
  std::string bytes;
  for (std::uint32_t n = 0; n < 3; ++n)
    bytes += testutil::userbytes({.ulbytes = n + 1, .stamp = 100 + n}, static_cast<char>(0x55 * n));
  testutil::writefile(dir / "ub", bytes + std::string(100, '\x7f'));
  UserBase base;
  std::string err;
  ASSERT_TRUE(loaduserbase(dir / "ub", &base, &err));
  ASSERT_EQ(base.users(), 3u);
  EXPECT_EQ(base.ub[2].ulbytes, 3u);
  EXPECT_EQ(base.ub[2].stamp, 102u);
  EXPECT_EQ(base.ub[1].dlbytes, 0u);
}

TEST(UserBase, LargeFileReadInChunks) {
  testutil::TempDir dir;
  std::string bytes;
  for (std::uint32_t n = 0; n < 5000; ++n) bytes += testutil::userbytes({.stamp = n});
  testutil::writefile(dir / "ub", bytes);
  UserBase base;
  std::string err;
  ASSERT_TRUE(loaduserbase(dir / "ub", &base, &err));
  ASSERT_EQ(base.users(), 5000u);
  EXPECT_EQ(base.ub[4999].stamp, 4999u);
}

TEST(UserBase, EmptyAndFailing) {
  testutil::TempDir dir;
  testutil::writefile(dir / "empty", "");
  UserBase base;
  std::string err;
  ASSERT_TRUE(loaduserbase(dir / "empty", &base, &err));
  EXPECT_EQ(base.users(), 0u);
  EXPECT_FALSE(loaduserbase(dir / "missing", &base, &err));
  EXPECT_EQ(err, "Can't open userbase!: No such file or directory");
  testutil::makedirs(dir / "adir");
  EXPECT_FALSE(loaduserbase(dir / "adir", &base, &err));
  EXPECT_EQ(err, "Can't open userbase!: Is a directory");
}

}  // namespace
}  // namespace clanrank
