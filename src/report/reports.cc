/*
 * Fills the Line and Footer templates from the group table. The report itself (composereport) and
 * the search for cut figures (cutfigures) both take their arguments from rowtexts and footertexts,
 * so they agree on what a row or the footer holds. A ranking gives positions in table.gt, best
 * first, which are used as indexes unchecked. Nothing here changes the table.
 */
#include "report/reports.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "report/figures.h"
#include "report/format.h"
#include "report/mend.h"

namespace clanrank {

namespace {

// What a row shows: the rank, then the group's name as mended for a
// terminal and its figures, as texts.
struct RowTexts {
  std::string texts[4];
  long rank = 0;
  std::array<FmtArg, 5> args() const {
    return {FmtArg::num(rank), FmtArg::str(texts[0]), FmtArg::str(texts[1]), FmtArg::str(texts[2]),
            FmtArg::str(texts[3])};
  }
};

RowTexts rowtexts(const grouprec& g, long rank, bool weekly) {
  return RowTexts{
      {mendname(nameof(g)), StyleNum(g.nmembers), StyleNum(weekly ? g.wulfiles : g.ulfiles),
       StyleNum(weekly ? g.wulbytes : g.ulbytes)},
      rank};
}

std::string row(const Templates& t, const grouprec& g, long rank, bool weekly) {
  // The temporary from rowtexts lives until the call returns, so its texts outlast the arguments
  // made from them.
  return formattemplate(t.Line, rowtexts(g, rank, weekly).args());
}

std::array<std::string, 6> footertexts(const GroupTable& table, bool weekly) {
  return {
      StyleNum(weekly ? table.wtotalulbytes : table.totalulbytes),
      StyleNum(weekly ? table.wtotaldlbytes : table.totaldlbytes),
      StyleNum(table.groups()),
      StyleNum(weekly ? table.wtotalulfiles : table.totalulfiles),
      StyleNum(weekly ? table.wtotaldlfiles : table.totaldlfiles),
      StyleNum(table.members),
  };
}

std::string footer(const Templates& t, const GroupTable& table, bool weekly) {
  const std::array<std::string, 6> figures = footertexts(table, weekly);
  FmtArg args[6];
  for (int i = 0; i < 6; ++i) args[i] = FmtArg::str(figures[i]);
  return formattemplate(t.Footer, args);
}

// Indexed by argument position, so both lists must keep the order of RowTexts::args and
// footertexts.
constexpr const char* kRowFields[] = {"rank", "name", "members", "files", "bytes"};
constexpr const char* kFooterFields[] = {"uploaded bytes", "downloaded bytes", "groups",
                                         "uploaded files", "downloaded files", "members"};

// Appends a piece to both texts; each piece is stripped on its own.
void add(ReportText& report, std::string piece) {
  // The coloured text must be taken first, since stripansi changes piece in place.
  report.gfx += piece;
  stripansi(piece);
  report.txt += piece;
}

}  // namespace

std::vector<CutFigure> cutfigures(const Templates& t, const GroupTable& table,
                                  std::span<const std::uint32_t> ranking, bool weekly) {
  std::vector<CutFigure> found;
  for (std::size_t r = 0; r < ranking.size(); ++r) {
    const RowTexts texts = rowtexts(table.gt[ranking[r]], static_cast<long>(r + 1), weekly);
    for (std::size_t i : cutarguments(t.Line, texts.args())) {
      if (i < 2) continue;  // names are cut to their column by design
      // The rank has no entry in texts, hence i - 1: argument 2, members, is texts[1].
      found.push_back({weekly, false, r + 1, texts.texts[0], kRowFields[i], texts.texts[i - 1]});
    }
  }
  const std::array<std::string, 6> figures = footertexts(table, weekly);
  FmtArg args[6];
  for (int i = 0; i < 6; ++i) args[i] = FmtArg::str(figures[i]);
  for (std::size_t i : cutarguments(t.Footer, args))
    found.push_back({weekly, true, 0, "", kFooterFields[i], figures[i]});
  return found;
}

bool hascontrolbytes(std::string_view name) {
  // Where char is signed, bytes from 128 up are negative; without c > 0 they would pass c < 32 and
  // count as control bytes. The test also leaves out NUL.
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return c > 0 && (c < 32 || c == 127); });
}

ReportText composereport(const Templates& t, const GroupTable& table,
                         std::span<const std::uint32_t> ranking, bool weekly) {
  ReportText report;
  // The Header goes in as it is, not through formattemplate, so a percent sign in it stays. An
  // empty ranking gives just Header and Footer.
  add(report, t.Header);
  for (std::size_t r = 0; r < ranking.size(); ++r)
    add(report, row(t, table.gt[ranking[r]], static_cast<long>(r + 1), weekly));
  add(report, footer(t, table, weekly));
  return report;
}

}  // namespace clanrank
