// Replays every file of the fuzz corpora (seeds and past findings) through
// its target, so a fixed finding stays fixed in every build.
#include <dirent.h>
#include <gtest/gtest.h>

#include "fuzztargets.h"
#include "testutil.h"

namespace {

using Target = int (*)(const std::uint8_t*, std::size_t);

void replay(const char* name, Target target) {
  const std::string dir = std::string(CLANRANK_SOURCE_DIR) + "/fuzz/corpus/" + name;
  std::vector<std::string> files = testutil::listdir(dir);
  ASSERT_FALSE(files.empty()) << dir;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::string bytes = testutil::readfile(dir + "/" + file);
    target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
}

TEST(FuzzCorpus, Config) {
  replay("config", clanrank::fuzz::config);
}
TEST(FuzzCorpus, Format) {
  replay("format", clanrank::fuzz::format);
}
TEST(FuzzCorpus, Strip) {
  replay("strip", clanrank::fuzz::strip);
}
TEST(FuzzCorpus, Command) {
  replay("command", clanrank::fuzz::command);
}
TEST(FuzzCorpus, WholeRun) {
  replay("wholerun", clanrank::fuzz::wholerun);
}
TEST(FuzzCorpus, WeekHistory) {
  replay("weekhistory", clanrank::fuzz::weekhistory);
}
TEST(FuzzCorpus, Json) {
  replay("json", clanrank::fuzz::json);
}

}  // namespace
