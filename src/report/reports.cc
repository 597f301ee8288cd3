#include "report/reports.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "report/figures.h"
#include "report/format.h"

namespace clanrank {

namespace {

// Report files get what a stream would give them: 0666 under the umask.
constexpr mode_t kReportMode = 0666;

std::string_view nameof(const grouprec& g) {
  return {g.name, strnlen(g.name, sizeof g.name)};
}

std::string row(const Templates& t, const grouprec& g, long rank, bool weekly) {
  std::string members = StyleNum(g.nmembers);
  std::string files = StyleNum(weekly ? g.wulfiles : g.ulfiles);
  std::string bytes = StyleNum(weekly ? g.wulbytes : g.ulbytes);
  const FmtArg args[] = {FmtArg::num(rank), FmtArg::str(nameof(g)), FmtArg::str(members),
                         FmtArg::str(files), FmtArg::str(bytes)};
  return formattemplate(t.Line, args);
}

std::string footer(const Templates& t, const GroupTable& table, bool weekly) {
  std::string figures[] = {
      StyleNum(weekly ? table.wtotalulbytes : table.totalulbytes),
      StyleNum(weekly ? table.wtotaldlbytes : table.totaldlbytes),
      StyleNum(table.groups()),
      StyleNum(weekly ? table.wtotalulfiles : table.totalulfiles),
      StyleNum(weekly ? table.wtotaldlfiles : table.totaldlfiles),
      StyleNum(table.members),
  };
  FmtArg args[6];
  for (int i = 0; i < 6; ++i) args[i] = FmtArg::str(figures[i]);
  return formattemplate(t.Footer, args);
}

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
