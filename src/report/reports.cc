#include "report/reports.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "common/escape.h"
#include "report/figures.h"
#include "report/format.h"
#include "report/mend.h"

namespace clanrank {

namespace {

// Report files get what a stream would give them: 0666 under the umask.
constexpr mode_t kReportMode = 0666;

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

constexpr const char* kRowFields[] = {"rank", "name", "members", "files", "bytes"};
constexpr const char* kFooterFields[] = {"uploaded bytes", "downloaded bytes", "groups",
                                         "uploaded files", "downloaded files", "members"};

// Appends a piece to both texts; each piece is stripped on its own.
void add(ReportText& report, std::string piece) {
  report.gfx += piece;
  stripansi(piece);
  report.txt += piece;
}

struct FileId {
  bool known = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string base;  // set when the file does not exist yet
};

// What a path will name once written: the file itself, or, for a file still
// to be made, its directory and name.
FileId identify(const std::string& path) {
  FileId id;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    id = FileId{true, st.st_dev, st.st_ino, {}};
  } else {
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    id.base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (::stat(dir.c_str(), &st) == 0) id = FileId{true, st.st_dev, st.st_ino, id.base};
  }
  return id;
}

bool sameplace(const std::string& a, const std::string& b) {
  if (a == b) return true;
  FileId x = identify(a);
  FileId y = identify(b);
  return x.known && y.known && x.dev == y.dev && x.ino == y.ino && x.base == y.base;
}

}  // namespace

bool reportsapart(const std::string& output, const std::string& weekrep, std::string* clash) {
  for (const char* mine : {".gfx", ".txt"}) {
    for (const char* theirs : {".gfx", ".txt"}) {
      if (sameplace(output + mine, weekrep + theirs)) {
        *clash = output + mine;
        return false;
      }
    }
  }
  return true;
}

std::vector<std::string> cutfigures(const Templates& t, const GroupTable& table,
                                    std::span<const std::uint32_t> ranking, bool weekly) {
  std::vector<std::string> found;
  const char* which = weekly ? "weekly" : "all-time";
  for (std::size_t r = 0; r < ranking.size(); ++r) {
    const RowTexts texts = rowtexts(table.gt[ranking[r]], static_cast<long>(r + 1), weekly);
    for (std::size_t i : cutarguments(t.Line, texts.args())) {
      if (i < 2) continue;  // names are cut to their column by design
      found.push_back(std::string(which) + " row " + std::to_string(r + 1) + " (" +
                      shown(texts.texts[0]) + "): its " + kRowFields[i] + " " + texts.texts[i - 1] +
                      " is cut by LINE's precision");
    }
  }
  const std::array<std::string, 6> figures = footertexts(table, weekly);
  FmtArg args[6];
  for (int i = 0; i < 6; ++i) args[i] = FmtArg::str(figures[i]);
  for (std::size_t i : cutarguments(t.Footer, args))
    found.push_back(std::string(which) + " footer: its " + kFooterFields[i] + " " + figures[i] +
                    " is cut by FOOTER's precision");
  return found;
}

ReportText composereport(const Templates& t, const GroupTable& table,
                         std::span<const std::uint32_t> ranking, bool weekly) {
  ReportText report;
  add(report, t.Header);
  for (std::size_t r = 0; r < ranking.size(); ++r)
    add(report, row(t, table.gt[ranking[r]], static_cast<long>(r + 1), weekly));
  add(report, footer(t, table, weekly));
  return report;
}

}  // namespace clanrank
