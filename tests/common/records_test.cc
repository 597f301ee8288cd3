/*
 * Checks the byte layout of the user, week and group records against images built by testutil,
 * decoding them, encoding them, or both. The values have distinct bytes or set high bits, so that
 * a swapped field, a wrong byte order or a signed reading shows.
 */
#include "common/records.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testutil.h"

namespace clanrank {
namespace {

using testutil::User;

// The view points into the string, so it is valid only while that string lives; a temporary lasts
// to the end of the calling expression.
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
  // The image goes in with 0xffff as its second argument and is compared below with one built with
  // 0: encoding must write zeros there, not carry over what was read.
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
  // Five letters are copied without a terminator, so this relies on a fresh grouprec holding a
  // zero after them.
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

TEST(Records, GroupRecordDecodesFieldByFieldWithATerminatedName) {
  grouprec g = decodegrouprec(
      bytes(testutil::groupbytes("Elite", 0x0102030405060708, 9, 0xfffe, 3, 0x0201, 4)));
  EXPECT_STREQ(g.name, "Elite");
  EXPECT_EQ(g.ulbytes, 0x0102030405060708u);
  EXPECT_EQ(g.wulbytes, 9u);
  EXPECT_EQ(g.ulfiles, 0xfffe);
  EXPECT_EQ(g.wulfiles, 3);
  EXPECT_EQ(g.num, 0x0201);
  EXPECT_EQ(g.nmembers, 4);

  // A name field without a zero, or with bytes after one, still decodes to a
  // terminated name zero to the end.
  std::string full = testutil::groupbytes("", 0, 0, 0, 0, 0, 0);
  // All 32 bytes of the name are taken: decoding keeps 31 and makes the last one zero.
  full.replace(0, 32, std::string(32, 'x'));
  g = decodegrouprec(bytes(full));
  EXPECT_EQ(std::string(g.name, sizeof g.name), std::string(31, 'x') + '\0');
  // The explicit length 4 keeps the embedded zero. The 'z' and the 28 'x' behind it must not
  // survive decoding.
  full.replace(0, 4, std::string("ab\0z", 4));
  g = decodegrouprec(bytes(full));
  EXPECT_EQ(std::string(g.name, sizeof g.name), "ab" + std::string(30, '\0'));
}

}  // namespace
}  // namespace clanrank
