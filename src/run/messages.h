// Every line a run or --check prints, in one table. The first four are the
// tool's historic messages, unchanged; every other line of a run starts
// "clanrank: " (--check prints its findings without it, as "subject: text").
// Paths and values are shown with control bytes escaped (common/escape.h).
// A message in perror form takes the system's error text after it
// (disk/fileio.h syserror); the table says which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/effects.h"
#include "disk/journal.h"
#include "disk/writerule.h"
#include "guard/clash.h"
#include "guard/identity.h"
#include "report/config.h"
#include "report/configlint.h"
#include "report/reports.h"
#include "stats/grouptable.h"
#include "stats/weekbase.h"
#include "stats/weekhistory.h"

namespace clanrank::msg {

// ---- the historic lines, in perror form ----------------------------------
inline constexpr const char* kNoConfig = "Couldn't find configfile!";
inline constexpr const char* kNoUserbase = "Can't open userbase!";
inline constexpr const char* kNoGroupTable = "Can't generate clanrank!";
inline constexpr const char* kPrefix = "clanrank: ";

// `text` as a line of ours: "clanrank: text".
std::string ours(std::string_view text);

// ---- the command line and the installation -------------------------------
std::string unknownoption(std::string_view arg);
std::string wants(char letter);  // "-l wants a number from 1 to 100", ...
extern const char* const kJsonWants;
extern const char* const kWeekWants;
extern const char* const kWeekNeedsW;
extern const char* const kMonthWants;
extern const char* const kYearWants;
extern const char* const kOnePeriod;
extern const char* const kPeriodNeedsW;
extern const char* const kPeriodWritesAlone;
extern const char* const kOutputRequired;
std::string noroot(const char* root, int err);  // two lines: the historic one, then why
std::string nocwd(int err);                     // perror form
std::string cantgoon(int err);                  // perror form: memory short
std::string nostdout(int err);                  // perror form
std::string stopped(std::string_view what);
extern const char* const kStoppedUnknown;
std::string installation(const std::string& root);

// ---- who the run is, the lock, the journals ------------------------------
std::string refused(const Refusal& why, const std::string& datadir);        // perror form
std::string refusedplan(const Breach& breach, const std::string& datadir);  // perror form
std::string identity(const RunIdentity& who);
std::string user(uid_t uid);                       // "bbs (uid 1000)", or "uid 1000"
std::string lock(const std::string& datadir);      // perror form
std::string lockwait(const std::string& datadir);  // perror form
std::string lockstate(bool busy);
std::string lockopen(const std::string& datadir);
std::string recoverfailed(const std::string& journal);  // perror form
std::string recovered(const Recovered& r, bool check);

// ---- reading: templates, user base, week base, membership files ----------
std::string readconfig(const std::string& path);  // perror form
std::string configread(const std::string& path, const ConfigKeys& found);
std::string configfinding(const ConfigFinding& finding);
// The same as a run's warning at a week's end, naming the file.
std::string configmistake(const std::string& path, const ConfigFinding& finding);
std::string userbaseread(const std::string& path, std::size_t users);
std::string trailingbytes(std::size_t bytes);
std::string readweekbase(const std::string& path);  // perror form
std::string weekbasemissing(const std::string& path, std::int32_t today);
std::string weekbaseread(const std::string& path, const WeekBase& week, bool ended);
std::string weekbasefuture(const std::string& path, std::int32_t start);
std::string foreignstamps(const std::string& path, const WeekBase& week);
std::string foreignsize(const std::string& path, std::size_t records, std::size_t users);
std::string nousersdir(const std::string& usersdir, std::size_t users);  // perror form
std::string emptyusersdir(const std::string& usersdir, std::size_t users);
std::string membershipsread(const GroupTable& table);
std::string unreadable(const std::string& usersdir, const GroupTable& table);
std::string controlname(const grouprec& group);
std::string cutfigure(const CutFigure& cut);

// ---- the plan's writes ---------------------------------------------------
std::string wrote(const std::string& path, Method method);
std::string writeweekbase(const std::string& path);  // perror form
std::string writereport(const std::string& path);    // perror form
std::string createweekly(const std::string& path);   // perror form
std::string writejson(const std::string& path);      // perror form
std::string keepweek(const std::string& path);       // perror form
std::string hiddenreports(const std::string& base);
std::string clash(const Effect& first, const Effect& second, const std::string& path);
std::string weekstaysended();
std::string keptalready(const std::string& path);
std::string keptweekleftout(const std::string& path);  // perror form, not ours()
std::string nokeptweek(const std::string& path);       // perror form
std::string keptweekfound(const std::string& path, const KeptWeek& week);
std::string noperiod(const std::string& period, const std::string& weeksdir);  // perror form
std::string periodfound(const std::string& period, const std::string& weeksdir, std::size_t weeks,
                        std::int32_t first, std::int32_t last);

// ---- the week's end ------------------------------------------------------
std::string noweekrep(const std::string& week);
std::string noweeklygfx(const std::string& week);
std::string commandshown(const std::string& command);
// What --check says of the command's programs, and which of them cost the
// post (the run warns about those).
std::vector<std::string> commandprograms(const Command& command);
std::vector<std::string> commandlost(const Command& command);
// The same findings when this run runs no command, for --check.
std::vector<std::string> commandproblems(const Command& command, bool staysroot);
std::string commandfailed(int status);
std::string logline(std::int32_t first, std::int64_t last, std::size_t groups);
// What --check says of the system log's line, of a directory it makes and
// of the kept weeks the JSON document holds.
std::string logshown(const std::string& line);
std::string dirmade(const std::string& path);
std::string jsonweeks(const std::string& weeksdir, std::size_t weeks);
std::string logged(const std::string& line, bool ran, int status);

// ---- --check's verdict ---------------------------------------------------
std::string verdict(bool failed);

}  // namespace clanrank::msg
