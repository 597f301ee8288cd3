/*
 * Writes user base files into a temporary directory and loads them with loaduserbase, which
 * returns 0 or an errno value. The cases cover a partial last record, a file of many records, an
 * empty file and paths that can't be read as a file.
 */
#include "run/userbase.h"

#include <gtest/gtest.h>

#include "testutil.h"

namespace clanrank {
namespace {

TEST(UserBase, WholeRecordsOnlyAndOnlyTheSixFields) {
  testutil::TempDir dir;
  std::string bytes;
  // The second argument differs by record (0, 0x55, 0xAA), yet dlbytes of record 1 must still load
  // as 0.
  for (std::uint32_t n = 0; n < 3; ++n)
    bytes += testutil::userbytes({.ulbytes = n + 1, .stamp = 100 + n}, static_cast<char>(0x55 * n));
  // The 100 bytes at the end are less than a record and must not count as a fourth user.
  testutil::writefile(dir / "ub", bytes + std::string(100, '\x7f'));
  UserBase base;
  ASSERT_EQ(loaduserbase(dir / "ub", &base), 0);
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
  ASSERT_EQ(loaduserbase(dir / "ub", &base), 0);
  ASSERT_EQ(base.users(), 5000u);
  EXPECT_EQ(base.ub[4999].stamp, 4999u);
}

TEST(UserBase, EmptyAndFailing) {
  testutil::TempDir dir;
  testutil::writefile(dir / "empty", "");
  UserBase base;
  ASSERT_EQ(loaduserbase(dir / "empty", &base), 0);
  EXPECT_EQ(base.users(), 0u);
  EXPECT_EQ(loaduserbase(dir / "missing", &base), ENOENT);
  testutil::makedirs(dir / "adir");
  EXPECT_EQ(loaduserbase(dir / "adir", &base), EISDIR);
}

}  // namespace
}  // namespace clanrank
