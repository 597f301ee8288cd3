// The templates as whole runs apply them: the header is written as it
// stands, however long and whatever it holds, while every formatted row and
// the footer are cut at 1999 bytes, the most a 2000-byte buffer holds.
#include <gtest/gtest.h>

#include "inprocess.h"
#include "testutil.h"

namespace {

// Elite (5.000 bytes) ranks first, Solo (300) second. The week base is all
// zeros, so the weekly reports hold the same figures as the all-time ones.
void twogroups(testutil::Install& in, const std::string& config) {
  in.users({{.ulbytes = 5000}, {.ulbytes = 300}});
  in.weekbase(testutil::day("2026-12-21"), {{}, {}});
  in.group(0, "Elite\n");
  in.group(1, "Solo\n");
  in.config(config);
}

std::string spaces(std::size_t n) {
  return std::string(n, ' ');
}

TEST(Templates, HeaderAsItStandsRowsAndFooterCutAt1999Bytes) {
  const std::string esc = "\x1b[33m";
  const struct {
    const char* what;
    std::string config;
    std::string gfx, txt;
  } cases[] = {
      {"percent signs in the header",
       "HEADER '100%% %s %d %n \x1b[1mbold\x1b[0m\n'LINE ''FOOTER ''",
       "100%% %s %d %n \x1b[1mbold\x1b[0m\n", "100%% %s %d %n bold\n"},
      {"a header longer than a row", "HEADER '" + std::string(5000, 'h') + "'LINE ''FOOTER ''",
       std::string(5000, 'h'), std::string(5000, 'h')},
      {"padded rows", "HEADER ''LINE '%-5000s'FOOTER ''", "1" + spaces(1998) + "2" + spaces(1998),
       "1" + spaces(1998) + "2" + spaces(1998)},
      {"long literal rows", "HEADER ''LINE '" + std::string(2500, 'x') + "'FOOTER ''",
       std::string(1999 * 2, 'x'), std::string(1999 * 2, 'x')},
      {"cut after the name", "HEADER ''LINE '%ld %-3000s|'FOOTER ''",
       "1 Elite" + spaces(1992) + "2 Solo" + spaces(1993),
       "1 Elite" + spaces(1992) + "2 Solo" + spaces(1993)},
      {"coloured rows: cut, then stripped", "HEADER ''LINE '" + esc + "%-5000s'FOOTER ''",
       esc + "1" + spaces(1993) + esc + "2" + spaces(1993),
       "1" + spaces(1993) + "2" + spaces(1993)},
      {"padded footer", "HEADER ''LINE ''FOOTER '%-5000s'", "5.300" + spaces(1994),
       "5.300" + spaces(1994)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::Install in;
    twogroups(in, c.config);
    testutil::Result r = testutil::runinprocess({"-o", in.path("all"), "-w", in.path("week")},
                                                in.root(), testutil::day("2026-12-23"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(in.read("all.gfx"), c.gfx);
    EXPECT_EQ(in.read("all.txt"), c.txt);
    EXPECT_EQ(in.read("week.gfx"), c.gfx);
    EXPECT_EQ(in.read("week.txt"), c.txt);
  }
}

}  // namespace
