/*
 * Pins the wording of system error messages and which kinds of path can be opened as input.
 */
#include "disk/fileio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "testutil.h"

namespace clanrank {
namespace {

TEST(Messages, PerrorForm) {
  // The part after the colon is the C library's text for ENOENT.
  EXPECT_EQ(syserror("Can't open userbase!", ENOENT),
            "Can't open userbase!: No such file or directory");
}

// Inputs never block: a FIFO nobody writes to is refused at once.
TEST(OpenInput, RefusesWhatIsNoFile) {
  testutil::TempDir dir;
  testutil::writefile(dir / "file", "x");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  testutil::makedirs(dir / "dir");
  const std::pair<std::string, int> cases[] = {
      {"file", 0},
      {"fifo", ENXIO},
      {"dir", EISDIR},
      {"missing", ENOENT},
  };
  for (const auto& [name, error] : cases) {
    SCOPED_TRACE(name);
    int fd = -1;
    EXPECT_EQ(openinput(dir / name, &fd), error);
    // A refusal must leave fd negative, so the caller has nothing to close.
    EXPECT_EQ(fd >= 0, error == 0);
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace
}  // namespace clanrank
