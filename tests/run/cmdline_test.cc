#include "run/cmdline.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace clanrank {
namespace {

struct Case {
  std::vector<const char*> args;
  bool runs;
  const char* output;   // nullptr: unset
  const char* weekrep;  // nullptr: unset
  std::int32_t lines;
};

TEST(CommandLine, ScansClustersValuesAndIgnoredLetters) {
  const Case cases[] = {
      {{}, false, nullptr, nullptr, 15},
      {{"-o", "out"}, true, "out", nullptr, 15},
      {{"-l", "100", "-o", "out"}, true, "out", nullptr, 100},
      {{"-l", "101", "-o", "out"}, false, "out", nullptr, 101},
      {{"-l", "0", "-o", "out"}, false, "out", nullptr, 0},
      {{"-l", "abc", "-o", "out"}, false, "out", nullptr, 0},
      {{"-l", "-3", "-o", "out"}, true, "out", nullptr, -3},
      {{"-l", " +7x", "-o", "out"}, true, "out", nullptr, 7},
      {{"-o", "out", "-l"}, false, "out", nullptr, 15},
      {{"-x", "-o", "out"}, true, "out", nullptr, 15},
      {{"-o", "out", "stray", "words"}, true, "out", nullptr, 15},
      {{"-o", "-w"}, true, "-w", nullptr, 15},
      {{"-ow", "a", "b"}, true, "a", "b", 15},
      {{"-lo", "20", "/srv/out"}, true, "/srv/out", nullptr, 20},
      {{"-l5", "-o", "out"}, false, nullptr, nullptr, 0},
      {{"-O", "out"}, false, nullptr, nullptr, 15},
      {{"-o", ""}, true, "", nullptr, 15},
      {{"--", "-", "-o", "a", "-o", "b"}, true, "b", nullptr, 15},
      {{"-w", "week"}, false, nullptr, "week", 15},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* a : c.args) shown += std::string("[") + a + "]";
    SCOPED_TRACE(shown);
    Options opts;
    EXPECT_EQ(parseargs(c.args, &opts), c.runs);
    EXPECT_EQ(opts.output.has_value(), c.output != nullptr);
    if (c.output && opts.output) {
      EXPECT_EQ(*opts.output, c.output);
    }
    EXPECT_EQ(opts.weekrep.has_value(), c.weekrep != nullptr);
    if (c.weekrep && opts.weekrep) {
      EXPECT_EQ(*opts.weekrep, c.weekrep);
    }
    EXPECT_EQ(opts.lines, c.lines);
  }
}

TEST(CommandLine, LinesSaturateAtTheIntRange) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"99999999999", INT32_MAX},
      {"-99999999999999999999999", INT32_MIN},
      {"-2147483648", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"\t\n 12", 12},
  };
  for (const auto& [text, lines] : cases) {
    SCOPED_TRACE(text);
    Options opts;
    parseargs(std::vector<const char*>{"-l", text, "-o", "out"}, &opts);
    EXPECT_EQ(opts.lines, lines);
  }
}

TEST(CommandLine, HelpText) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&text, &size);
  showhelp(f);
  std::fclose(f);
  std::string help(text, size);
  std::free(text);
  EXPECT_EQ(help.rfind("BX-ClanRank v1.oo - ", 0), 0u);
  const std::string usage = "\nUsage: clanrank -l [lines] -o [output] -w [weekly report]\n";
  ASSERT_GT(help.size(), usage.size());
  EXPECT_EQ(help.substr(help.size() - usage.size()), usage);
  EXPECT_EQ(help.find('\n'), help.size() - usage.size() - 1);  // one title line
}

}  // namespace
}  // namespace clanrank
