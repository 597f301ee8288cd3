#include "report/configlint.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/escape.h"
#include "report/format.h"
#include "report/templates.h"
#include "run/messages.h"
#include "testutil.h"

namespace clanrank {
namespace {

using namespace std::string_literals;
using Findings = std::vector<std::pair<std::size_t, std::string>>;

// Each finding as --check words it, without its "line N: ".
Findings lint(const std::string& text) {
  Findings findings;
  for (const ConfigFinding& f : lintconfig(text)) {
    const std::string line = msg::configfinding(f);
    findings.emplace_back(f.line, line.substr(line.find(": ") + 2));
  }
  return findings;
}

TEST(ConfigLint, FindsWhatTheRunWouldSilentlyMisread) {
  const std::pair<std::string, Findings> cases[] = {
      {"", {}},
      // Lines that open like a key and are none.
      {"FOOTR 'x'\n", {{1, "FOOTR ' is no key; did you mean FOOTER '?"}}},
      {"LINE '%s'\nmsgcom 'echo'\n", {{2, "msgcom ' is no key; did you mean MSGCOM '?"}}},
      {"LINE='%s'\n", {{1, "LINE=' is no key; did you mean LINE '?"}}},
      {"BORD 'My BBS'\nboard 'x'\n",
       {{1, "BORD ' is no key; did you mean BOARD '?"},
        {2, "board ' is no key; did you mean BOARD '?"}}},
      {"HEADER\"top\"\n", {{1, "HEADER\" is no key; did you mean HEADER '?"}}},
      {"\t Footer = 'x'\nHEADER  'y'\nHeader\nHEDER 'z'\n",
       {{1, "Footer = ' is no key; did you mean FOOTER '?"},
        {2, "HEADER  ' is no key; did you mean HEADER '?"},
        {3, "Header is no key; did you mean HEADER '?"},
        {4, "HEDER ' is no key; did you mean HEADER '?"}}},
      {"LI 'x'\nLINEFOOTER 'x'\nLines of text\nFOO\n2LINE 'x'\n", {}},
      // Value text is no key, however much it looks like one.
      {"HEADER 'Top\nLINE=x\nmsgcom stuff\n  Header\nFOOTR '\nLINE '%s'\n", {}},
      // A ";" the scan meets inside a value hides what follows on its line.
      {"HEADER '\x1b[4;33mTop' LINE '%s'\n",
       {{1, "LINE ' stands behind a ';' on this line and is not read"}}},
      {"HEADER '\x1b[4;33mTop' LINE 'a'\nLINE '%s'\n",
       {{1, "LINE ' stands behind a ';' on this line and is not read; the one on line 2 is"}}},
      {"\x1b[0;1m HEADER 'x'\n",
       {{1, "HEADER ' stands behind a ';' on this line and is not read"}}},
      {"MSGCOM 'a; b' BOARD 'x'\n",
       {{1, "BOARD ' stands behind a ';' on this line and is not read"}}},
      {"LINE '%s'\nHEADER '\x1b[1;33m' LINE 'b'\n", {}},  // read before
      {"; LINE 'old'\nLINE '%s'\n  ; MSGCOM 'x'\n", {}},  // commented out
      {"HEADER 'a;b\nLINE '%s'\n", {}},                   // after the ";" is the next line
      {"HEADER 'x\n\x1b[1;33m LINE ' is header text\nLINE '%s'\n", {}},
      // Conversions that take no argument, and one past the last.
      {"LINE '%02ld %n %*s %.2f %s%s%s%s%s'\n",
       {{1, "LINE: %n is printed as it stands"},
        {1, "LINE: %*s is printed as it stands"},
        {1, "LINE: %.2f is printed as it stands"},
        {1, "LINE: %s is printed as it stands"}}},
      {"FOOTER 'x\n%s %s %s %s %s %s\n%d %p %'\n",
       {{3, "FOOTER: %d is printed as it stands"},
        {3, "FOOTER: %p is printed as it stands"},
        {3, "FOOTER: % is printed as it stands"}}},
      {"LINE '%\x1b[0m'", {{1, "LINE: %\\033 is printed as it stands"}}},
      {"HEADER '%n %f'\nMSGCOM 'post %f'\n", {}},  // plain text, and no format
      // Findings come in line order, and the file ends at a NUL as it is read.
      {"FOOTER '%f'\nLINEE 'x'\n",
       {{1, "FOOTER: %f is printed as it stands"}, {2, "LINEE ' is no key; did you mean LINE '?"}}},
      {"LINE '%s'\0FOOTR 'x'"s, {}},
  };
  for (const auto& [text, findings] : cases) EXPECT_EQ(lint(text), findings) << shown(text);
}

TEST(ConfigLint, ShippedConfigurationsSayNothing) {
  EXPECT_EQ(lint(testutil::readfile(std::string(CLANRANK_SOURCE_DIR) +
                                    "/examples/bbs/configs/bx-clanrank.cfg")),
            Findings{});
  EXPECT_EQ(lint("HEADER '" + defaultheader() + "'\nLINE '" + defaultline() + "'\nFOOTER '" +
                 defaultfooter() + "'\n"),
            Findings{});
}

TEST(CutArguments, TextsLongerThanTheirPrecision) {
  const FmtArg rank = FmtArg::num(7);
  const struct {
    std::string tpl;
    std::vector<FmtArg> args;
    std::vector<std::size_t> cut;
  } cases[] = {
      {defaultline(),
       {rank, FmtArg::str("Elite"), FmtArg::str("3"), FmtArg::str("1.024"),
        FmtArg::str("1.004.457.710.243")},
       {4}},
      {defaultline(),
       {rank, FmtArg::str(std::string(32, 'n')), FmtArg::str("3"), FmtArg::str("1.024"),
        FmtArg::str("999.999.999.999")},
       {1}},
      {"%5s %.3s", {FmtArg::str("abcdef"), FmtArg::str("abc")}, {}},
      {"%.3s|%-9.3s", {FmtArg::str("abcd"), FmtArg::str("abcd")}, {0, 1}},
      {"%.2s", {FmtArg::num(12345)}, {}},         // a number is no text
      {"%.2d", {FmtArg::str("abc")}, {0}},        // a text under %d is cut alike
      {"%*.2s %.2s", {FmtArg::str("abc")}, {0}},  // "%*.2s" takes no argument
      {"%.0s%.0s", {FmtArg::str(""), FmtArg::str("a")}, {1}},
      {"%.2s", {}, {}},
      {"%%.2s %f %.1s", {FmtArg::str("ab")}, {0}},
  };
  for (const auto& c : cases) EXPECT_EQ(cutarguments(c.tpl, c.args), c.cut) << c.tpl;
}

}  // namespace
}  // namespace clanrank
