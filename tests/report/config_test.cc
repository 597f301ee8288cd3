/*
 * Holds the configuration reader to its exact scanning rules, from text in memory up to files on
 * disk. Tables of texts go through applyconfig(), and ExamineCfg() is checked alone for the offset
 * at which a key's value begins. readtemplates() is then run on paths that cannot be read, on a
 * small valid file and on the shipped sample, which must yield the built-in defaults.
 */
#include "report/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testutil.h"

namespace clanrank {
namespace {

// What a text should leave in the templates. A row names only the fields its text changes; the
// others keep these defaults, so each row also checks that no other key was touched.
struct Expected {
  std::string header = defaultheader();
  std::string line = defaultline();
  std::string footer = defaultfooter();
  std::string msgline = "";
  std::string board = "";
};

TEST(Config, KeysValuesAndCommentRules) {
  // Each key is looked for through the whole text, values included, which is why LINE 'HEADER 'h''
  // sets both: LINE ends at the next quote as "HEADER ", and HEADER is found inside it. The first
  // match of a key wins, and a NUL ends the text.
  const std::pair<std::string, Expected> cases[] = {
      {"", {}},
      {"; HEADER 'x'\n", {}},
      {"HEADER 'A\nB'", {.header = "A\nB"}},
      // The ";" inside the colour sequence hides the rest of its line.
      {"HEADER '\x1b[4;33mTop' LINE 'row'\n", {.header = "\x1b[4;33mTop"}},
      {"HEADER '\x1b[4;33mTop'\nLINE 'row'\n", {.header = "\x1b[4;33mTop", .line = "row"}},
      {"header 'x'", {}},
      {"MSGCOM 'a; b' HEADER 'h'\n", {.msgline = "a; b"}},
      {"MSGCOM 'a; b'\nHEADER 'h'\n", {.header = "h", .msgline = "a; b"}},
      {"HEADER 'one'\nHEADER 'two'\n", {.header = "one"}},
      {"FOOTER ''", {.footer = ""}},
      {"LINE 'x'\nHEA", {.line = "x"}},
      {std::string("LINE 'x'\0HEADER 'y'", 19), {.line = "x"}},
      {std::string("LINE 'a\0b'", 10), {.line = "a"}},
      {"HHEADER 'x'", {}},
      {"LLINE 'x' LINE 'y'", {.line = "y"}},
      {"FOOTER 'runs to the end", {.footer = "runs to the end"}},
      {"xHEADER 'inside a word'", {.header = "inside a word"}},
      {"LINE 'HEADER 'h''", {.header = "h", .line = "HEADER "}},
      {"HEADER;'x'\nHEADER 'y'", {.header = "y"}},  // ";" ended a partial match: no comment
      {"; only a comment", {}},
      {"BOARD 'The \x80lite BBS'\n", {.board = "The \x80lite BBS"}},
      {"MSGCOM 'a; b' BOARD 'x'\nBOARD 'y'\n", {.msgline = "a; b", .board = "y"}},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    Templates t;
    applyconfig(text, &t);
    EXPECT_EQ(t.Header, want.header);
    EXPECT_EQ(t.Line, want.line);
    EXPECT_EQ(t.Footer, want.footer);
    EXPECT_EQ(t.Msgline, want.msgline);
    EXPECT_EQ(t.Board, want.board);
  }
}

TEST(Config, ExamineCfgResumesAfterTheByteThatFailed) {
  EXPECT_EQ(ExamineCfg("HHEADER 'x'", "HEADER '"), std::nullopt);
  EXPECT_EQ(ExamineCfg("HEHEADER 'x'", "HEADER '"), std::nullopt);  // its H was consumed
  // H and E match at 0 and 1, the space at 2 fails where A is wanted, and matching starts afresh
  // at 3. The key's eight characters fill 3 to 10, so the result is 11, the offset of the value's
  // first character.
  EXPECT_EQ(ExamineCfg("HE HEADER 'x'", "HEADER '"), 11u);
  EXPECT_EQ(ExamineCfg("LINE '", "LINE '"), 6u);
  EXPECT_EQ(ExamineCfg("LINE", "LINE '"), std::nullopt);
}

TEST(Config, LongValuesAreKeptWhole) {
  std::string big(5000, 'h');
  Templates t;
  applyconfig("HEADER '" + big + "'", &t);
  EXPECT_EQ(t.Header, big);
}

TEST(Config, FileFailures) {
  testutil::TempDir dir;
  Templates t;
  testutil::writefile(dir / "file", "x");
  testutil::makedirs(dir / "adir.cfg");
  testutil::writefile(dir / "big.cfg", "");
  // Extends the empty file to one byte over 1 MiB without writing any data.
  ASSERT_EQ(::truncate((dir / "big.cfg").c_str(), 1024 * 1024 + 1), 0);
  const struct {
    std::string path;
    Status::Kind kind;
    int errnum;
  } cases[] = {
      {dir / "missing.cfg", Status::missing, ENOENT},
      {dir / "file/bx-clanrank.cfg", Status::missing, ENOTDIR},
      {dir / "adir.cfg", Status::error, EISDIR},
      {dir / "big.cfg", Status::error, EFBIG},  // no configuration is that large
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Status read = readtemplates(c.path, &t);
    EXPECT_EQ(read.kind, c.kind);
    EXPECT_EQ(read.errnum, c.errnum);
  }
  testutil::writefile(dir / "ok.cfg", "MSGCOM 'echo %t'\n");
  EXPECT_TRUE(readtemplates(dir / "ok.cfg", &t));
  EXPECT_EQ(t.Msgline, "echo %t");
}

TEST(Config, SampleConfigurationSpellsOutTheDefaults) {
  Templates t;
  ConfigKeys found{};
  ASSERT_TRUE(readtemplates(
      std::string(CLANRANK_SOURCE_DIR) + "/examples/bbs/configs/bx-clanrank.cfg", &t, &found));
  EXPECT_EQ(t.Header, defaultheader());
  EXPECT_EQ(t.Line, defaultline());
  EXPECT_EQ(t.Footer, defaultfooter());
  EXPECT_EQ(t.Msgline, "");
  EXPECT_EQ(t.Board, "");
  // The flags tell a key that is present with an empty value from one that is absent: Msgline and
  // Board are both empty above, yet only BOARD counts as found.
  EXPECT_EQ(found, (ConfigKeys{true, true, true, false, true}));  // MSGCOM stays an example
}

}  // namespace
}  // namespace clanrank
