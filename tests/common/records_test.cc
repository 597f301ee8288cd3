#include "common/records.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testutil.h"

namespace clanrank {
namespace {

using testutil::User;

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(Records, UserRecordFieldsAtTheirOffsets) {
  User u{.ulbytes = 0x0102030405060708,
         .dlbytes = 0x1112131415161718,
         .ulfiles = 0xa1a2,
         .dlfiles = 0xb1b2,
         .stamp = 0xc1c2c3c4,
         .auxword = 0xd1d2};
  // The host's bytes around the fields must not leak into them.
  userrec rec = decodeuserrec(bytes(testutil::userbytes(u, '\xff')));
  EXPECT_EQ(rec.ulbytes, u.ulbytes);
  EXPECT_EQ(rec.dlbytes, u.dlbytes);
  EXPECT_EQ(rec.ulfiles, u.ulfiles);
  EXPECT_EQ(rec.dlfiles, u.dlfiles);
  EXPECT_EQ(rec.stamp, u.stamp);
  EXPECT_EQ(rec.auxword, u.auxword);
}

TEST(Records, WeekRecordRoundTripsWithReservedBytesZero) {
  User u{.ulbytes = 0x8000000000000001,
         .dlbytes = 42,
         .ulfiles = 65535,
         .dlfiles = 7,
         .stamp = 0xdeadbeef,
         .auxword = 0x1234};
  std::string onfile = testutil::weekbytes(u, 0xffff);
  weekrec rec = decodeweekrec(bytes(onfile));
  EXPECT_EQ(rec.ulbytes, u.ulbytes);
  EXPECT_EQ(rec.stamp, u.stamp);
  EXPECT_EQ(rec.auxword, u.auxword);

  unsigned char out[28];
  encodeweekrec(rec, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 28), testutil::weekbytes(u, 0));
}

TEST(Records, GroupRecordLayout) {
  grouprec g;
  std::memcpy(g.name, "Elite", 5);
  g.ulbytes = 0x0102030405060708;
  g.wulbytes = 9;
  g.ulfiles = 0xfffe;
  g.wulfiles = 3;
  g.num = 0x0201;
  g.nmembers = 4;
  unsigned char out[56];
  encodegrouprec(g, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 56),
            testutil::groupbytes("Elite", 0x0102030405060708, 9, 0xfffe, 3, 0x0201, 4));
}

}  // namespace
}  // namespace clanrank
