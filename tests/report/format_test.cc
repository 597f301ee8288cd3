/*
 * Checks formattemplate, which fills printf-like templates from a list of typed arguments, numbers
 * or texts. Hand-written cases pin down conversions that do not fit their argument and the cut of
 * long output. Where the conversions do fit, snprintf supplies the expected text, for random
 * templates and for a fixed one of six columns.
 */
#include "report/format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace clanrank {
namespace {

std::string row(const std::string& tpl, long rank = 7) {
  const FmtArg args[] = {FmtArg::num(rank), FmtArg::str("Elite"), FmtArg::str("3"),
                         FmtArg::str("1.024"), FmtArg::str("12.345.678")};
  return formattemplate(tpl, args);
}

// Arguments are used up in order whatever the conversion asks for: the sixth conversion, %td,
// finds none left and stays as written. A width is a minimum, so Elite stands whole under %3d.
TEST(Format, ConversionsThatDoNotFitArePrintedSafely) {
  const std::pair<std::string, std::string> cases[] = {
      {"%02ld. %s", "07. Elite"},
      {"100%%", "100%"},
      {"%5s|", "    7|"},            // rank as text
      {"%-4s|%3d|", "7   |Elite|"},  // text under an integer conversion
      {"%.2d|", "07|"},
      {"%.2x|%5.2x|", "07|   El|"},  // second one gets the name as %.2s
      {"%hhd %hd %lld %jd %zd %td", "7 Elite 3 1.024 12.345.678 %td"},
      {"%*d %.*s %n %p %f %e %g %a %Lf", "%*d %.*s %n %p %f %e %g %a %Lf"},
      {"%q %y %", "%q %y %"},
      {"%s %s %s %s %s %s %s", "7 Elite 3 1.024 12.345.678 %s %s"},
      {"%5%|", "%|"},
      {"%c", "\x07"},
  };
  for (const auto& [tpl, out] : cases) EXPECT_EQ(row(tpl), out) << tpl;
}

TEST(Format, CutAt1999Bytes) {
  EXPECT_EQ(row(std::string(3000, 'x')).size(), maxformatted);
  // The 7 would stand in column 5000, so only the padding before it is left: 1998 blanks and one
  // more.
  EXPECT_EQ(row("%5000d"), std::string(maxformatted - 1, ' ') + " ");
  EXPECT_EQ(row("%-99999999999999999999s|"), "7" + std::string(maxformatted - 1, ' '));
  EXPECT_EQ(row("%.100000ld"), std::string(maxformatted, '0'));
  // Width exceeds precision by 10, so 10 blanks come before the zeros; the digit itself lies past
  // the cut.
  EXPECT_EQ(row("%100010.100000ld"), std::string(10, ' ') + std::string(maxformatted - 10, '0'));
  EXPECT_EQ(row("ab%cd", 0), "ab");  // a NUL ends the text, as in a C buffer
}

// Templates whose conversions fit the row's arguments (a long, then texts)
// must come out exactly as the C library formats them.
std::string fittingtemplate(std::mt19937& rng) {
  auto pick = [&](const char* set) { return set[rng() % std::strlen(set)]; };
  std::string tpl;
  int conversions = static_cast<int>(rng() % 6);
  // At most five conversions, as many as the caller passes arguments, since snprintf must not read
  // a missing one.
  for (int i = 0; i < conversions; ++i) {
    for (int k = static_cast<int>(rng() % 4); k > 0; --k) tpl += pick("ab -.\x1b[m9");
    if (rng() % 5 == 0) tpl += "%%";
    tpl += '%';
    for (int k = static_cast<int>(rng() % 3); k > 0; --k) tpl += pick("-+ #0");
    if (rng() % 2) tpl += std::to_string(rng() % 40);
    if (rng() % 2) tpl += "." + std::to_string(rng() % 30);
    tpl += i == 0 ? std::string("l") + pick("diuoxX") : "s";
  }
  return tpl;
}

TEST(Format, MatchesSnprintfWheneverTheConversionsFit) {
  std::mt19937 rng(2024);
  const char* name = "Elite Crew";
  const char* figures[] = {"1.234", "56", "78.901.234"};
  for (int round = 0; round < 50000; ++round) {
    std::string tpl = fittingtemplate(rng);
    // The cast comes before the subtraction so that ranks below zero occur: the range is -20 to
    // 179.
    long rank = static_cast<long>(rng() % 200) - 20;
    char expected[2000];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Arguments beyond the template's conversions are ignored by snprintf, so one call also serves
    // templates with fewer than five.
    std::snprintf(expected, sizeof expected, tpl.c_str(), rank, name, figures[0], figures[1],
                  figures[2]);
#pragma GCC diagnostic pop
    const FmtArg args[] = {FmtArg::num(rank), FmtArg::str(name), FmtArg::str(figures[0]),
                           FmtArg::str(figures[1]), FmtArg::str(figures[2])};
    ASSERT_EQ(formattemplate(tpl, args), expected) << "template: " << tpl << " rank " << rank;
  }
}

TEST(Format, DefaultTemplatesAgainstSnprintf) {
  const std::string footer = std::string("%14.14s %14.14s %6.6s\n%14.14s %14.14s %6.6s\n");
  const char* f[] = {"12.345.678.901.234", "5", "100.000", "7", "8", "9"};
  FmtArg args[6];
  for (int i = 0; i < 6; ++i) args[i] = FmtArg::str(f[i]);
  char expected[2000];
  std::snprintf(expected, sizeof expected, "%14.14s %14.14s %6.6s\n%14.14s %14.14s %6.6s\n", f[0],
                f[1], f[2], f[3], f[4], f[5]);
  EXPECT_EQ(formattemplate(footer, args), expected);
}

}  // namespace
}  // namespace clanrank
