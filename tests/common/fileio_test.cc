#include "common/fileio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/replacefile.h"
#include "testutil.h"

namespace clanrank {
namespace {

bool replace(const std::string& path, const std::string& text, mode_t mode = 0644) {
  ReplaceFile f;
  std::string err;
  return f.open(path, mode, &err) && f.write(text, &err) && f.commit(&err);
}

mode_t modeof(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(ReplaceFile, NewFileGetsTheModeUnderTheUmask) {
  testutil::TempDir dir;
  mode_t old = ::umask(022);
  ASSERT_TRUE(replace(dir / "new", "data", 0666));
  ::umask(old);
  EXPECT_EQ(testutil::readfile(dir / "new"), "data");
  EXPECT_EQ(modeof(dir / "new"), 0644u);
  EXPECT_EQ(testutil::listdir(dir.path()).size(), 1u);
}

TEST(ReplaceFile, ExistingFileKeepsItsMode) {
  testutil::TempDir dir;
  testutil::writefile(dir / "f", "old");
  ::chmod((dir / "f").c_str(), 0640);
  ASSERT_TRUE(replace(dir / "f", std::string(200000, 'n')));
  EXPECT_EQ(testutil::readfile(dir / "f"), std::string(200000, 'n'));
  EXPECT_EQ(modeof(dir / "f"), 0640u);
}

TEST(ReplaceFile, SymlinkTargetIsReplacedAndTheLinkStays) {
  testutil::TempDir dir;
  testutil::makedirs(dir / "real");
  testutil::writefile(dir / "real/f", "old");
  ASSERT_EQ(::symlink("real/f", (dir / "link").c_str()), 0);
  ASSERT_TRUE(replace(dir / "link", "new"));
  EXPECT_EQ(testutil::readfile(dir / "real/f"), "new");
  char buf[64] = {};
  EXPECT_GT(::readlink((dir / "link").c_str(), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "real/f");
  EXPECT_EQ(testutil::listdir(dir / "real").size(), 1u);
}

TEST(ReplaceFile, EveryFailureKeepsTheOldFileAndLeavesNoTemporary) {
  testutil::TempDir dir;
  const std::string target = dir / "f";
  const std::string big(300000, 'x');  // several buffered writes
  struct {
    faults::Plan plan;
    const char* what;
  } cases[] = {
      {{.write = 1}, "first write"},
      {{.write = 3}, "third write"},
      {{.fsync = 1}, "fsync"},
      {{.rename = 1}, "rename"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::writefile(target, "old bytes");
    faults::arm(c.plan);
    ReplaceFile f;
    std::string err;
    bool ok = f.open(target, 0644, &err) && f.write(big, &err) && f.commit(&err);
    faults::disarm();
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "Input/output error");
    EXPECT_EQ(testutil::readfile(target), "old bytes");
    EXPECT_EQ(testutil::listdir(dir.path()), std::vector<std::string>{"f"});
  }
}

TEST(ReplaceFile, AbandonedWithoutCommit) {
  testutil::TempDir dir;
  {
    ReplaceFile f;
    std::string err;
    ASSERT_TRUE(f.open(dir / "f", 0644, &err));
    ASSERT_TRUE(f.write("never", &err));
  }
  EXPECT_TRUE(testutil::listdir(dir.path()).empty());
}

TEST(ReplaceFile, OpenFailures) {
  testutil::TempDir dir;
  testutil::writefile(dir / "file", "x");
  ReplaceFile f;
  std::string err;
  EXPECT_FALSE(f.open(dir / "file/sub", 0644, &err));
  EXPECT_EQ(err, "Not a directory");
  EXPECT_FALSE(f.open(dir / "missing/sub", 0644, &err));
  EXPECT_EQ(err, "No such file or directory");
  EXPECT_FALSE(f.open(std::string(5000, 'a'), 0644, &err));
  EXPECT_EQ(err, "File name too long");
}

TEST(Messages, PerrorForm) {
  EXPECT_EQ(syserror("Can't open userbase!", ENOENT),
            "Can't open userbase!: No such file or directory");
}

}  // namespace
}  // namespace clanrank
