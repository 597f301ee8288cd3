/*
 * Checks how error texts are put together, and that openinput() accepts a regular file but refuses
 * other kinds of path with the system's reason.
 */
#include "common/fileio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "testutil.h"

namespace clanrank {
namespace {

TEST(Messages, PerrorForm) {
  EXPECT_EQ(syserror("Can't open userbase!", ENOENT),
            "Can't open userbase!: No such file or directory");
  std::string err;
  // failwith() returns false and stores the bare system text; the context goes in front
  // afterwards.
  EXPECT_FALSE(failwith(&err, EISDIR));
  prefixerror(&err, "Can't read weekbase /w");
  EXPECT_EQ(err, "Can't read weekbase /w: Is a directory");
}

// Inputs never block: a FIFO nobody writes to is refused at once.
TEST(OpenInput, RefusesWhatIsNoFile) {
  testutil::TempDir dir;
  testutil::writefile(dir / "file", "x");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  testutil::makedirs(dir / "dir");
  const std::pair<std::string, std::string> cases[] = {
      {"file", ""},
      {"fifo", "No such device or address"},
      {"dir", "Is a directory"},
      {"missing", "No such file or directory"},
  };
  for (const auto& [name, error] : cases) {
    SCOPED_TRACE(name);
    int fd = -1;
    std::string err;
    // An empty `error` marks the case that must succeed; in the others the descriptor must stay
    // negative.
    EXPECT_EQ(openinput(dir / name, &fd, &err), error.empty());
    EXPECT_EQ(err, error);
    EXPECT_EQ(fd >= 0, error.empty());
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace
}  // namespace clanrank
