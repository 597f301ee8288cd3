#include "report/reports.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/fileio.h"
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
      StyleNum(static_cast<std::uint64_t>(table.groups)),
      StyleNum(weekly ? table.wtotalulfiles : table.totalulfiles),
      StyleNum(weekly ? table.wtotaldlfiles : table.totaldlfiles),
      StyleNum(static_cast<std::uint64_t>(table.members)),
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

enum class Written { ok, notcreated, failed };

Written writereport(const std::string& path, const std::string& text, int& err) {
  ReplaceFile file;
  if (!file.open(path, kReportMode)) {
    err = file.error();
    return Written::notcreated;
  }
  if (!file.write(text) || !file.commit()) {
    err = file.error();
    return Written::failed;
  }
  return Written::ok;
}

}  // namespace

ReportText composereport(const Templates& t, const GroupTable& table,
                         std::span<const std::uint32_t> ranking, std::int32_t lines, bool weekly) {
  ReportText report;
  add(report, t.Header);
  for (std::int64_t r = 1; r <= lines && r <= static_cast<std::int64_t>(ranking.size()); ++r)
    add(report,
        row(t, table.gt[ranking[static_cast<std::size_t>(r - 1)]], static_cast<long>(r), weekly));
  add(report, footer(t, table, weekly));
  return report;
}

bool writereports(const Templates& t, const GroupTable& table, const Rankings& ranks,
                  std::int32_t lines, const std::string& output,
                  const std::optional<std::string>& weekrep, bool& weeklywritten,
                  std::string& message) {
  weeklywritten = false;
  const std::string paths[2] = {output + ".gfx", output + ".txt"};
  if (weekrep) {
    for (const std::string& ours : paths) {
      for (const char* ending : {".gfx", ".txt"}) {
        if (sameplace(ours, *weekrep + ending)) {
          message = "The weekly report would overwrite the all-time report: " + ours;
          return false;
        }
      }
    }
  }

  ReportText alltime = composereport(t, table, ranks.toppers, lines, false);
  int err = 0;
  for (const auto& [path, text] : {std::pair{paths[0], &alltime.gfx}, {paths[1], &alltime.txt}}) {
    if (writereport(path, *text, err) != Written::ok) {
      message = syserror("Can't write report " + path, err);
      return false;
    }
  }
  if (!weekrep) return true;

  // Without its ".gfx" the weekly report is the stripped header alone.
  ReportText weekly = composereport(t, table, ranks.wtoppers, lines, true);
  const std::string gfx = *weekrep + ".gfx";
  const std::string txt = *weekrep + ".txt";
  Written gfxdone = writereport(gfx, weekly.gfx, err);
  if (gfxdone == Written::notcreated) {
    warn("Can't create weekly report " + gfx, err);
    weekly.txt = t.Header;
    stripansi(weekly.txt);
  }
  if (gfxdone == Written::failed) {
    message = syserror("Can't write report " + gfx, err);
    return false;
  }
  Written txtdone = writereport(txt, weekly.txt, err);
  if (txtdone == Written::notcreated) warn("Can't create weekly report " + txt, err);
  if (txtdone == Written::failed) {
    message = syserror("Can't write report " + txt, err);
    return false;
  }
  weeklywritten = gfxdone == Written::ok;
  return true;
}

}  // namespace clanrank
