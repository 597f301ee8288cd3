// The suite's main: every test gets a temporary root of its own and, when
// it ends, loses whatever it left running and whatever it left on disk, so
// that no test can leave anything behind on the machine it runs on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "children.h"
#include "faketime.h"
#include "scratch.h"

namespace {

class OwnGround : public testing::EmptyTestEventListener {
 public:
  OwnGround() : startdir_(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

 private:
  void OnTestStart(const testing::TestInfo&) override {
    testutil::beginfaketime();
    if (const int e = testutil::begintestroot())
      ADD_FAILURE() << "no temporary root for the test: " << std::strerror(e);
  }
  // Called before the result is printed, so that what fails here counts.
  void OnTestEnd(const testing::TestInfo&) override {
    for (const std::string& left : testutil::sweepchildren())
      std::fprintf(stderr, "clanrank-tests: killed what the test left running: %s\n", left.c_str());
    testutil::endfaketime();
    // A run in-process may have entered an installation of the test's:
    // the next test starts where the suite was started.
    if (startdir_ >= 0) (void)::fchdir(startdir_);
    const testutil::Removal r = testutil::endtestroot();
    if (!r.ok()) ADD_FAILURE() << "cannot remove " << r.path << ": " << std::strerror(r.err);
  }

  int startdir_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!testutil::adoptorphans()) {
    std::fprintf(stderr, "clanrank-tests: cannot adopt orphaned children: %s\n",
                 std::strerror(errno));
    return 1;
  }
  testing::UnitTest::GetInstance()->listeners().Append(new OwnGround);
  return RUN_ALL_TESTS();
}
