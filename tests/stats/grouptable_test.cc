/*
 * Checks how a user's group.dat becomes a Membership, and how memberships and account records
 * become the group table. The first tests call readmembership on a directory handle and look at
 * single results. The Groups tests write files and records for numbered users, run a
 * MembershipScan into buildgrouptable and compare fields or serialized bytes. The last test calls
 * addtogroups directly to get more groups than a 16-bit number can count.
 */
#include "stats/grouptable.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "contentbytes.h"
#include "stats/membership.h"
#include "testutil.h"

namespace clanrank {
namespace {

using testutil::bytesof;

// A name stops at the line ending, at a NUL, or after 29 bytes: 40 x's give 29. Spaces and
// non-ASCII bytes stay. An empty first line is still a named membership, in the group called "".
TEST(Membership, FirstLineAsALineReaderSeesIt) {
  struct {
    std::string bytes;
    std::string name;
  } cases[] = {
      {"Elite\r\n", "Elite"},
      {"Elite \n", "Elite "},
      {" Elite", " Elite"},
      {"\n", ""},
      {"\r\nElite", ""},
      {std::string("El\0ite\n", 7), "El"},
      {std::string("\0", 1), ""},
      {std::string(40, 'x'), std::string(29, 'x')},
      {"First\nSecond\n", "First"},
      {"\xff\x1b[31mRed", "\xff\x1b[31mRed"},
  };
  testutil::TempDir dir;
  int users = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY);
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(n);
    testutil::makedirs(dir / std::to_string(n));
    testutil::writefile(dir / (std::to_string(n) + "/group.dat"), cases[n].bytes);
    Membership m = readmembership(users, n);
    ASSERT_EQ(m.state, Membership::named);
    EXPECT_EQ(std::string(m.name()), cases[n].name);
  }
  ::close(users);
}

// The index into states is the user number. User 2 has no directory and user 4 a plain file in its
// place; both count as absent, not unreadable.
TEST(Membership, NoGroupWithoutAReadableByte) {
  testutil::TempDir dir;
  testutil::makedirs(dir / "0");
  testutil::writefile(dir / "0/group.dat", "");  // empty
  testutil::makedirs(dir / "1/group.dat");       // a directory
  testutil::makedirs(dir / "3");
  ASSERT_EQ(::mkfifo((dir / "3/group.dat").c_str(), 0644), 0);  // nobody writes: must not hang
  testutil::writefile(dir / "4", "a file where the user's directory should be");
  testutil::makedirs(dir / "5");
  ASSERT_EQ(::symlink("group.dat", (dir / "5/group.dat").c_str()), 0);  // a loop
  // A FIFO whose writer has put a line in it: refused, the line left to it.
  testutil::makedirs(dir / "6");
  ASSERT_EQ(::mkfifo((dir / "6/group.dat").c_str(), 0644), 0);
  // With O_RDWR the open succeeds though no reader exists; O_WRONLY with O_NONBLOCK would fail
  // with ENXIO. It also lets this descriptor read the line back.
  const int writer = ::open((dir / "6/group.dat").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "Piped\n", 6), 6);
  const Membership::State states[] = {
      Membership::empty,  Membership::unreadable, Membership::absent,    Membership::unreadable,
      Membership::absent, Membership::unreadable, Membership::unreadable};
  int users = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY);
  for (std::size_t n = 0; n < std::size(states); ++n) {
    Membership m = readmembership(users, n);
    EXPECT_EQ(m.state, states[n]) << n;
    EXPECT_FALSE(m.grouped()) << n;
  }
  ::close(users);
  // The zeroed buffer leaves a NUL after the six bytes. Had readmembership drained the FIFO, this
  // non-blocking read would fail, not hang.
  char left[8] = {};
  EXPECT_EQ(::read(writer, left, sizeof left), 6);
  EXPECT_EQ(std::string(left), "Piped\n");
  ::close(writer);
}

class Groups : public ::testing::Test {
 protected:
  void member(std::size_t n, const std::string& line) {
    testutil::makedirs(dir / std::to_string(n));
    testutil::writefile(dir / (std::to_string(n) + "/group.dat"), line);
  }
  GroupTable build(unsigned threads = 1) {
    GroupTable t;
    MembershipScan scan(::open(dir.path().c_str(), O_PATH | O_DIRECTORY), ub.size(),
                        ScanOptions{.threads = threads});
    buildgrouptable(&scan, ub, wb, &t);
    return t;
  }
  // A user's number is its position in ub and wb, so both grow together. Add users before build(),
  // which scans ub.size() of them.
  void adduser(std::uint64_t ul, std::uint16_t ulf, std::uint64_t wul = 0, std::uint16_t wulf = 0) {
    ub.push_back(userrec{.ulbytes = ul, .dlbytes = ul / 2, .ulfiles = ulf, .dlfiles = 1});
    wb.push_back(weekrec{.ulbytes = wul, .dlbytes = wul / 2, .ulfiles = wulf, .dlfiles = 1});
  }
  testutil::TempDir dir;
  std::vector<userrec> ub;
  std::vector<weekrec> wb;
};

// Groups are numbered by their lowest user, not by when the files were written: user 9's file
// precedes those of 5 to 8. Users 7 and 8 differ only past byte 29, so they share a group.
TEST_F(Groups, CaseVariantsShareTheFirstMembersSpelling) {
  for (int n = 0; n < 10; ++n) adduser(100 * (n + 1), 1, n, 1);
  member(0, "Elite\n");
  member(2, "Elite \n");
  member(4, "ELITE\r\n");
  member(9, "elite");
  member(5, "\n");
  member(6, "\n");
  member(7, std::string(29, 'a') + "xyz");
  member(8, std::string(29, 'A') + "different tail");
  GroupTable t = build();
  ASSERT_EQ(t.groups(), 4u);
  EXPECT_EQ(t.members, 8u);

  std::string expected = testutil::groupbytes("Elite", 100 + 500 + 1000, 0 + 4 + 9, 3, 3, 0, 3) +
                         testutil::groupbytes("Elite ", 300, 2, 1, 1, 1, 1) +
                         testutil::groupbytes("", 600 + 700, 5 + 6, 2, 2, 2, 2) +
                         testutil::groupbytes(std::string(29, 'a'), 800 + 900, 7 + 8, 2, 2, 3, 2);
  EXPECT_EQ(bytesof(grouptablecontent(t.gt)), expected);
}

// 3 * 40000 = 120000 leaves 54464 in the group's 16-bit field, while the 64-bit total reaches
// 120009 with the ungrouped user's 9. totaldlbytes is 2: 1 / 2 gives 0 three times, 5 / 2 gives 2.
TEST_F(Groups, TotalsCoverEveryUserAndSixteenBitFieldsWrap) {
  for (int n = 0; n < 3; ++n) adduser(1, 40000, 2, 30000);
  adduser(5, 9);  // in no group
  for (int n = 0; n < 3; ++n) member(n, "Big");
  GroupTable t = build();
  ASSERT_EQ(t.gt.size(), 1u);
  EXPECT_EQ(t.gt[0].ulfiles, (3 * 40000) % 65536);
  EXPECT_EQ(t.gt[0].wulfiles, (3 * 30000) % 65536);
  EXPECT_EQ(t.totalulfiles, 3u * 40000 + 9);
  EXPECT_EQ(t.wtotalulfiles, 3u * 30000);
  EXPECT_EQ(t.totalulbytes, 3u + 5);
  EXPECT_EQ(t.totaldlbytes, 2u);
  EXPECT_EQ(t.totaldlfiles, 4u);
  EXPECT_EQ(t.wtotaldlfiles, 4u);
  EXPECT_EQ(t.members, 3u);
}

TEST_F(Groups, NoMembershipFilesGiveAnEmptyTable) {
  adduser(10, 1);
  adduser(20, 2);
  GroupTable t = build();
  EXPECT_EQ(t.groups(), 0u);
  EXPECT_EQ(t.members, 0u);
  EXPECT_EQ(t.totalulbytes, 30u);
  EXPECT_EQ(bytesof(grouptablecontent(t.gt)), "");
}

// Positions 0 and 65536 both carry num 0. G65536 must join position 65536; a lookup that went
// through num would leave member counts of 3 and 1 instead of 2 and 2.
TEST(GroupIndex, NumberWrapsPast65535GroupsButPositionsStay) {
  GroupTable t;
  GroupIndex index;
  auto add = [&](const std::string& text) {
    Membership m{.state = Membership::named, .size = static_cast<std::uint8_t>(text.size())};
    std::memcpy(m.text, text.data(), text.size());
    addtogroups(&t, &index, m, userrec{.ulbytes = 1}, weekrec{});
  };
  const std::size_t count = 70000;
  for (std::size_t n = 0; n < count; ++n) add("g" + std::to_string(n));
  add("G0");
  add("G65536");
  ASSERT_EQ(t.gt.size(), count);
  EXPECT_EQ(t.groups(), count);
  EXPECT_EQ(t.members, count + 2);
  EXPECT_EQ(t.gt[65536].num, 0);
  EXPECT_EQ(t.gt[65537].num, 1);
  EXPECT_EQ(std::string(t.gt[65536].name), "g65536");
  EXPECT_EQ(t.gt[0].nmembers, 2);
  EXPECT_EQ(t.gt[65536].nmembers, 2);
}

}  // namespace
}  // namespace clanrank
