/*
 * Builds a plan piece by piece: effects are appended to one list and known by their index in it,
 * and the writes are only listed here, not made. Reads of data/weeks/ are listed and put to
 * weigh() before the disk is touched. The JSON step relies on the earlier ones: it takes the board
 * from the templates templatesstep read and its weeks from the entries keptweeksstep listed. It
 * counts the document at once, dropping weeks that do not read, and hands on a content that can be
 * produced later.
 */
#include "run/planner.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>

#include "disk/fileio.h"
#include "report/config.h"
#include "report/configlint.h"
#include "report/json.h"
#include "report/jsoncontent.h"
#include "run/keptweeks.h"
#include "run/messages.h"

namespace clanrank {

bool templatesread(const std::string& path, Status read, Findings& f) {
  if (read.kind == Status::missing) f.fail("configuration", syserror(msg::kNoConfig, read.errnum));
  if (read.kind == Status::error)
    f.fail("configuration", syserror(msg::readconfig(path), read.errnum));
  return bool(read);
}

std::size_t addeffect(Plan* plan, std::string subject, Role role, decltype(Effect::what) what,
                      std::vector<Need> needs) {
  plan->effects.push_back(Effect{std::move(subject), role, std::move(what), std::move(needs)});
  // The position just filled; it stays right as long as effects are only appended.
  return plan->effects.size() - 1;
}

std::size_t addwrite(Plan* plan, std::string subject, Role role, const std::string& path,
                     mode_t mode, Content content, const std::string& line) {
  // One failure serves twice below, for a write refused and for a write that fails.
  const Failure stop{true, line, ""};
  return addeffect(plan, std::move(subject), role,
                   Write{path, mode, std::move(content), stop, stop, false});
}

void addreportpair(Plan* plan, Role role, const std::string& base, const ReportText& text) {
  // Pairs each ending with a pointer, so the report's texts are not copied into the list.
  for (const auto& [ending, bytes] : {std::pair{".gfx", &text.gfx}, {".txt", &text.txt}}) {
    const std::string file = base + ending;
    addwrite(plan, "report", role, file, kReportMode, Content::text(*bytes),
             msg::writereport(file));
  }
}

std::size_t Planner::add(std::string subject, Role role, decltype(Effect::what) what,
                         std::vector<Need> needs) {
  return addeffect(&plan, std::move(subject), role, std::move(what), std::move(needs));
}

// Only lists the read: the caller still has to call weigh() before it touches `path`.
std::size_t Planner::read(std::string subject, Role role, const std::string& path, Use use) {
  return add(std::move(subject), role, Read{path, use, {}});
}

std::size_t Planner::note(std::string subject, std::string text, std::vector<Need> needs) {
  return add(std::move(subject), Role::note, Note{std::move(text)}, std::move(needs));
}

std::size_t Planner::write(std::string subject, Role role, const std::string& path, mode_t mode,
                           Content content, const std::string& line) {
  return addwrite(&plan, std::move(subject), role, path, mode, std::move(content), line);
}

bool Planner::templatesstep(std::vector<std::string>* mistakes) {
  std::string text;
  ConfigKeys found{};
  if (!templatesread(paths.config, readtemplates(paths.config, &rs.templates, &found, &text), f))
    return false;
  // `text` is filled by the read above, so the lint comes after it; mistakes are noted but do not
  // stop the run.
  f.note("configuration", msg::configread(paths.config, found));
  for (const ConfigFinding& finding : lintconfig(text)) {
    f.note("configuration", msg::configfinding(finding));
    if (mistakes) mistakes->push_back(msg::configmistake(paths.config, finding));
  }
  return true;
}

bool Planner::keptweeksstep(std::vector<std::string>* whole, const Wanted& wanted, bool warn) {
  whole->clear();
  read("kept weeks", Role::weeksdir, paths.weeksdir, Use::directory);
  // Two rounds, since the entries are unknown until the directory is listed: the directory is
  // weighed before listentries, then its entries before any of them is opened.
  if (!weigh()) return false;
  weeksentries = listentries(paths.weeksdir);
  if (!weeksentries.empty())
    add("kept week", Role::keptweek, Read{paths.weeksdir, Use::directory, weeksentries});
  if (!weigh()) return false;
  for (const std::string& name : keptweeknames(weeksentries)) {
    // Passed over before it is read, so an unwanted week that is damaged gives no note or warning.
    if (wanted && !wanted(name)) continue;
    KeptWeek week;
    const std::string path = paths.weeksdir + "/" + name;
    const int e = readkeptweek(path, &week);
    if (e == 0) {
      whole->push_back(name);
    } else {
      const std::string line = syserror(msg::keptweekleftout(path), e);
      if (warn)
        f.warn("kept weeks", msg::ours(line));
      else
        f.note("kept weeks", line);
    }
  }
  return true;
}

namespace {

// A kept week the document lists: whole, and holding the week its name
// says (readkeptweek), so that the weeks fall in the order of their names.
int readjsonweek(const std::string& weeksdir, std::int32_t monday, KeptWeek* week) {
  return readkeptweek(keptweekpath(weeksdir, monday), week);
}

// What the document is made from, for as long as its content lives: the
// kept weeks by their Mondays, newest first, and the week this run keeps,
// as the run ranked it.
struct JsonSource {
  JsonDocument doc;
  std::string dir;
  std::vector<std::int32_t> mondays;
  std::optional<KeptWeek> keeping;
  std::size_t failed = SIZE_MAX;  // the last week that did not read
  KeptWeekSource kept;
  int readerr = 0;

  int read(std::size_t index, KeptWeek* week) {
    // Answered from memory, as the plan has not written this week's file yet.
    if (keeping && mondays[index] == keeping->first) {
      *week = *keeping;
      return 0;
    }
    const int e = readjsonweek(dir, mondays[index], week);
    // Tells countjson which entry of `mondays` to drop, and that the error came from a week at
    // all.
    if (e != 0) failed = index;
    return e;
  }
};

// Counting stops at a week that does not read whole, which is then passed
// over and the counting begun again; after this many, every week is read
// once beforehand instead.
constexpr int kRecounts = 2;

// With kRecounts at 2, a bad week in the first or second count is dropped alone; one in the third
// has every week read and all the bad ones dropped; a fourth count's result is returned whatever
// it is. An error that no week caused is returned at once.
int countjson(JsonSource* src, Content* content) {
  for (int recounts = 0;; ++recounts) {
    // Cleared for each count, or an index from the last one would pass for a new failure.
    src->failed = SIZE_MAX;
    // Set anew each time because `mondays` may have shrunk. The lambda holds a bare pointer, so
    // the source must outlive whatever content uses it.
    src->kept = {src->mondays.size(),
                 [src](std::size_t index, KeptWeek* week) { return src->read(index, week); }};
    const int e = jsoncontent(src->doc, src->kept, content, &src->readerr);
    if (e == 0 || src->failed == SIZE_MAX || recounts > kRecounts) return e;
    if (recounts < kRecounts) {
      src->mondays.erase(src->mondays.begin() + static_cast<std::ptrdiff_t>(src->failed));
    } else {
      KeptWeek week;
      // The week this run keeps is exempt, as it is not read from disk.
      std::erase_if(src->mondays, [&](std::int32_t monday) {
        return (!src->keeping || monday != src->keeping->first) &&
               readjsonweek(src->dir, monday, &week) != 0;
      });
    }
  }
}

}  // namespace

bool Planner::json(WeekView current, std::optional<KeptWeek> keeping) {
  // Shared, because the content made from it is used after this function has returned.
  auto src = std::make_shared<JsonSource>();
  src->doc = JsonDocument{.generated = std::time(nullptr),
                          .board = rs.templates.Board,
                          .current = current,
                          .rows = rs.options.rows()};
  src->dir = paths.weeksdir;
  std::int32_t monday = 0;
  for (const std::string& name : keptweeknames(weeksentries))
    if (parsekeptweekname(name, &monday)) src->mondays.push_back(monday);
  if (keeping) {
    src->mondays.push_back(keeping->first);
    // Sorting through reverse iterators puts the largest first: 10, 24, 17 becomes 24, 17, 10.
    std::sort(src->mondays.rbegin(), src->mondays.rend());
    src->keeping = std::move(keeping);
  }
  Content counted;
  // The error kept in readerr, when there is one, is reported in preference to the returned code.
  if (int e = countjson(src.get(), &counted); e != 0) {
    f.fail("json", syserror(msg::writejson(*paths.json), src->readerr != 0 ? src->readerr : e));
    return false;
  }
  // Noted after the count, so weeks dropped there are not included.
  f.note("json", msg::jsonweeks(paths.weeksdir, src->mondays.size()));
  // The content keeps what it is made from.
  Content content(counted.size(),
                  [src, counted](const Content::Put& put) { return counted.produce(put); });
  write("json", Role::json, *paths.json, kReportMode, std::move(content),
        msg::writejson(*paths.json));
  return true;
}

}  // namespace clanrank
