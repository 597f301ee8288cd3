/*
 * Builds the texts that a run and --check show, and prints none of them itself. Lines made with
 * ours() start with kPrefix, which CheckFindings::note takes off again; the rest are bare findings
 * meant to stand after a subject. Small helpers give the parts that several messages share: a
 * breach's reason and remedy, a count with its noun, a day with its weekday. Paths and names taken
 * from outside mostly go through shown() before they are joined to a sentence. The functions keep
 * no state, but user() and breachfix() look accounts up, so their wording depends on the account
 * database at that moment.
 */
#include "run/messages.h"

#include <cstring>
#include <ctime>

#include "common/account.h"
#include "common/escape.h"
#include "disk/fileio.h"

namespace clanrank::msg {

namespace {

// "Monday 2026-12-21".
std::string dayname(std::int64_t day) {
  // Day 4 becomes 345600 seconds, which gmtime_r reads as Monday 1970-01-05. The conversion stays
  // in UTC throughout, so the machine's time zone cannot shift the weekday.
  std::time_t seconds = static_cast<std::time_t>(day) * 86400;
  std::tm tm{};
  char text[64];
  // gmtime_r gives null for a year that tm cannot hold, and strftime gives 0 when the text does
  // not fit, leaving the buffer's contents unspecified. Either way the bare day number is shown
  // and the buffer is not read.
  if (::gmtime_r(&seconds, &tm) == nullptr || std::strftime(text, sizeof text, "%A %F", &tm) == 0)
    return "day " + std::to_string(day);
  return text;
}

// "1 user", "2 users".
std::string count(std::size_t n, std::string_view thing) {
  // The plural is a plain "s" at the end, so the noun must be a regular one and its last word the
  // one that changes: 2 and "membership file" give "2 membership files", and 0 gives "0 users".
  return std::to_string(n) + " " + std::string(thing) + (n == 1 ? "" : "s");
}

// A tail for noweekrep() and noweeklygfx(): it opens with "; " to continue their sentence. The
// week stands where --week takes its value and goes in without shown(), so it has to be a plain
// date already.
std::string repost(const std::string& week) {
  return "; the week is kept: post it with clanrank --week " + week + " -w BASE and your command";
}

std::string breachwhy(const Breach& b) {
  // Each phrase starts with a verb, because breachtext() puts the path before it as the subject.
  switch (b.kind) {
    case Breach::owner:
      return "belongs to " + user(b.uid);
    case Breach::otherwrite:
      return "is writable by others";
    case Breach::groupwrite:
      return "is writable by its group";
    case Breach::acl:
      return "has an access list (ACL) beyond its mode bits";
    case Breach::sharedentry:
      return "would be made in a directory others may write";
    case Breach::unfollowable:
      return std::string("cannot be followed (") + std::strerror(b.err) + ")";
    case Breach::unresolved:
      break;
  }
  // An unresolved breach comes here with its reason in b.why. The text must be a noun phrase that
  // reads after "is "; refusedplan() relies on the same form when it sets it between commas.
  return "is " + b.why;
}

std::string breachfix(const Breach& b) {
  // For a directory and everything in it, or for the path alone.
  const std::string all = b.within.empty() ? "" : "-R ";
  // With b.path "/srv/a/f" and no b.within, the remedy is "chmod o-w /srv/a/f"; with b.within
  // "/srv/a" it is "chmod -R o-w /srv/a", one command for the whole tree and not one for each file
  // found in it.
  const std::string& path = b.within.empty() ? b.path : b.within;
  switch (b.kind) {
    case Breach::owner: {
      const Account trusted = lookupaccount(b.trusted);
      // Uid 0 is written as root whatever the lookup says. An account without a name is given by
      // its number, which chown takes as well: "chown 1000 /srv/a".
      const std::string who = b.trusted == 0         ? "root"
                              : trusted.name.empty() ? std::to_string(b.trusted)
                                                     : trusted.name;
      return "chown " + all + who + " " + path;
    }
    case Breach::otherwrite:
      return "chmod " + all + "o-w " + path;
    case Breach::groupwrite:
      return "chmod " + all + "g-w " + path;
    case Breach::acl:
      // -b removes the extended entries and -k the default list. Files made later in a directory
      // inherit the default list, so leaving it would bring the access back.
      return "setfacl " + all + "-b -k " + path;
    case Breach::sharedentry:
      return "make it beforehand, or use a directory only root may write";
    case Breach::unfollowable:
      return "make it a path that can be followed";
    case Breach::unresolved:
      break;
  }
  return "name each program by a plain word";
}

// "path why (fix", the part of a refusal that names the breach.
std::string breachtext(const Breach& b) {
  // The parenthesis stays open for the caller to close: refused() adds ")" itself, while
  // refusedplan() first adds its second remedy, which ends in one. The reason and the remedy pass
  // through shown() whole, since they carry account names and paths.
  return shown(b.path) + " " + shown(breachwhy(b)) + " (" + shown(breachfix(b));
}

const char* rolename(Role role) {
  switch (role) {
    case Role::configuration:
      return "configuration";
    case Role::userbase:
      return "user base";
    case Role::weekbase:
      return "week base";
    case Role::grouptable:
      return "group table";
    case Role::alltimereport:
      return "all-time report";
    case Role::weeklyreport:
      return "weekly report";
    case Role::keptweek:
      return "kept week";
    case Role::weeksdir:
      return "directory of kept weeks";
    case Role::json:
      return "JSON document";
    default:
      // A role without a name of its own still gives a readable sentence in clash(), as "the
      // file".
      break;
  }
  return "file";
}

// "its program post is not found in PATH (...)": the command's subject
// names the command.
std::string programlost(const Command& c, const Program& p, const char* whose = "its") {
  const std::string program = std::string(whose) + " program ";
  // The shell searches PATH only for a word without a slash. So "post" with ENOENT is reported
  // with the PATH that was searched, while "bin/post", or any other error, is reported with the
  // path and the system's reason.
  if (p.err == ENOENT && p.word.find('/') == std::string::npos)
    return program + shown(p.word) + " is not found in PATH (" + shown(c.pathvar) +
           "): cron's PATH is /usr/bin:/bin; name it by its full path";
  return program + shown(p.path) + " cannot be run: " + std::strerror(p.err);
}

}  // namespace

// CheckFindings::note strips exactly this prefix from the start of each line, so it must stay the
// first thing in the text.
std::string ours(std::string_view text) {
  return std::string(kPrefix) + std::string(text);
}

// ---- the command line and the installation -------------------------------

std::string unknownoption(std::string_view arg) {
  return ours("unknown option " + shown(arg));
}

std::string wants(char letter) {
  // Any letter other than l and o gets the text for -w, so a further option that takes a value
  // needs its own branch here.
  return letter == 'l'   ? ours("-l wants a number from 1 to 100")
         : letter == 'o' ? ours("-o wants a file name")
                         : ours("-w wants a file name");
}

// These constants spell the prefix out where ours() takes it from kPrefix. The two must agree, or
// --check leaves the prefix standing in its findings.
const char* const kJsonWants = "clanrank: --json wants a file name";
const char* const kWeekWants = "clanrank: --week wants a date (YYYY-MM-DD) or last";
const char* const kWeekNeedsW = "clanrank: --week needs -w";
const char* const kMonthWants = "clanrank: --month wants a month (YYYY-MM)";
const char* const kYearWants = "clanrank: --year wants a year (YYYY)";
const char* const kOnePeriod = "clanrank: --week, --month and --year go one at a time";
const char* const kPeriodNeedsW = "clanrank: --month and --year need -w";
const char* const kPeriodWritesAlone =
    "clanrank: --month and --year write -w's report alone: the JSON document ranks every month "
    "and year already";
const char* const kOutputRequired = "clanrank: -o is required";
const char* const kStoppedUnknown = "clanrank: stopped by an unknown failure";

std::string noroot(const char* root, int err) {
  // The message has two lines, and the second needs its own kPrefix: warnings show it as it is,
  // and --check splits at the newline and strips each line separately.
  std::string line = syserror(kNoConfig, err) + "\n" + kPrefix;
  // Null has to be ruled out before *root is read. An unset and an empty variable get different
  // texts because they are different mistakes to look for.
  if (root == nullptr) return line + "BRINDLEX is not set";
  if (*root == '\0') return line + "BRINDLEX is empty";
  return line + "BRINDLEX=" + shown(root) + " is not a directory";
}

std::string nocwd(int err) {
  return syserror(ours("Can't tell the working directory, which a relative path needs"), err);
}

// main uses this with ENOMEM when an allocation fails anywhere in the run.
std::string cantgoon(int err) {
  return syserror(ours("Can't go on"), err);
}

std::string nostdout(int err) {
  return syserror(ours("Can't write the standard output"), err);
}

std::string stopped(std::string_view what) {
  return ours(what);
}

std::string installation(const std::string& root) {
  return shown(root);
}

// ---- who the run is, the lock, the journals ------------------------------

std::string user(uid_t uid) {
  // The name is returned as the account database gives it. The callers here pass it, or the text
  // that holds it, through shown(); a new caller has to do the same.
  const Account account = lookupaccount(uid);
  const std::string text = "uid " + std::to_string(uid);
  return account.name.empty() ? text : account.name + " (" + text + ")";
}

std::string refused(const Refusal& why, const std::string& datadir) {
  switch (why.kind) {
    case Refusal::nodata:  // the user base below it cannot be opened either
      return syserror(kNoUserbase, why.errnum);
    case Refusal::unsound:
      // A nonzero account is the owner the run was to act as, so the line names it. For account 0
      // the refusal concerns a run staying root, and refusedplan() also offers handing the data
      // directory to the board's account.
      if (why.account != 0)
        return syserror(ours("Can't act as " + shown(user(why.account)) + ", the owner of " +
                             shown(datadir) + ": " + breachtext(why.breach) + ")"),
                        why.errnum);
      return refusedplan(why.breach, datadir);
    case Refusal::cannotbecome:
      return syserror(
          ours("Can't become " + shown(user(why.account)) + ", the owner of " + shown(datadir)),
          why.errnum);
    // Leaves the switch for the last return, which therefore also catches a kind that has no case
    // above.
    case Refusal::changedowner:
      break;
  }
  return syserror(ours(shown(datadir) + " changed its owner while the run waited for it"),
                  why.errnum);
}

std::string refusedplan(const Breach& breach, const std::string& datadir) {
  // Ends with the parenthesis that breachtext() leaves open, so it has to come last in both
  // messages below.
  const std::string handover = "; or give " + shown(datadir) + " to the board's account)";
  if (breach.kind == Breach::unresolved) {
    // An empty path means the command itself is the obstacle: "it holds X whose programs cannot be
    // weighed". With a path, a program it runs is the obstacle: "it runs /opt/p, X, whose programs
    // cannot be weighed"; the closing comma belongs to that form alone.
    const std::string what = breach.path.empty()
                                 ? "holds " + shown(breach.why)
                                 : "runs " + shown(breach.path) + ", " + shown(breach.why) + ",";
    return syserror(ours("Can't run the end-of-week command as root: it " + what +
                         " whose programs cannot be weighed before it runs (" +
                         shown(breachfix(breach)) + handover),
                    EPERM);
  }
  // EPERM is fixed here because the refusal comes from a rule about who may change a path, and no
  // failed system call supplies an errno.
  return syserror(ours("Can't run as root: " + breachtext(breach) + handover), EPERM);
}

std::string identity(const RunIdentity& who) {
  switch (who.kind) {
    case RunIdentity::root:
      return "stays root: every path its plan reads, writes or runs must be root's alone";
    case RunIdentity::owner:
      return shown("started as root; acts as " + user(who.uid) + ", the owner of data/");
    case RunIdentity::unprivileged:
      break;
  }
  return shown("runs as " + user(who.uid));
}

std::string lock(const std::string& datadir) {
  // Like the other "Can't" texts built with ours() alone, this carries no system error; a caller
  // that wants the reason shown must add it, as cantgoon() does through syserror.
  return ours("Can't lock " + shown(datadir));
}

std::string lockwait(const std::string& datadir) {
  return ours("Another run holds the lock on " + shown(datadir));
}

std::string lockstate(bool busy) {
  return busy ? "busy: another process holds it; a run now waits for it, up to ten minutes"
              : "free";
}

std::string lockopen(const std::string& datadir) {
  // Opening a directory for reading takes its read bit, so o-r is enough to keep other accounts
  // from opening it. The execute bit is left alone, and paths through the directory go on working
  // for them.
  return "any account may open " + shown(datadir) +
         " and hold its lock, which stops every run: chmod o-r " + shown(datadir) +
         " where other accounts log in";
}

std::string recoverfailed(const std::string& journal) {
  return ours("Can't recover " + shown(journal));
}

std::string recovered(const Recovered& r, bool check) {
  // A damaged journal is named by itself, without a target; the other three kinds name the file
  // whose write it describes.
  if (r.kind == Recovered::damaged)
    return ours(std::string(check ? "a run first drops" : "dropped") + " the damaged journal " +
                shown(r.journal));
  // done and what pick from the same kinds in the same order and must stay in step. A finished
  // write reads "finished the interrupted write of T (J)" after the fact, and "a run first
  // finishes the interrupted write of T (J)" under --check, which changes nothing.
  const char* done = r.kind == Recovered::finished ? (check ? "finishes" : "finished")
                     : r.kind == Recovered::undone ? (check ? "undoes" : "undid")
                                                   : (check ? "drops" : "dropped");
  const char* what = r.kind == Recovered::finished ? " the interrupted write of "
                     : r.kind == Recovered::undone ? " the unfinished write of "
                                                   : " the stale journal of ";
  return ours(std::string(check ? "a run first " : "") + done + what + shown(r.target) + " (" +
              shown(r.journal) + ")");
}

// ---- reading: templates, user base, week base, membership files ----------

std::string readconfig(const std::string& path) {
  return ours("Can't read configfile " + shown(path));
}

std::string configread(const std::string& path, const ConfigKeys& found) {
  std::string fromfile, builtin;
  for (std::size_t k = 0; k < found.size(); ++k) {
    std::string& list = found[k] ? fromfile : builtin;
    // found and kConfigKeys are matched by index, so their order must be the same. Just the part
    // before the first space is listed; a key without a space is listed whole, because find then
    // gives npos.
    std::string_view key = kConfigKeys[k];
    list += (list.empty() ? "" : ", ") + std::string(key.substr(0, key.find(' ')));
  }
  return shown(path) + ": from the file: " + (fromfile.empty() ? "nothing" : fromfile) +
         "; built in: " + (builtin.empty() ? "nothing" : builtin);
}

std::string configfinding(const ConfigFinding& f) {
  std::string text;
  // f.text and f.key change places with the kind: for notakey the text is what was written and the
  // key the suggestion, while for literal the key is where the text was found.
  switch (f.kind) {
    case ConfigFinding::notakey:
      text = f.text + " is no key; did you mean " + f.key + "?";
      break;
    case ConfigFinding::hidden:
      text = f.key + " stands behind a ';' on this line and is not read";
      if (f.readfrom != 0) text += "; the one on line " + std::to_string(f.readfrom) + " is";
      break;
    case ConfigFinding::literal:
      text = f.key + ": " + f.text + " is printed as it stands";
      break;
  }
  return "line " + std::to_string(f.line) + ": " + shown(text);
}

std::string configmistake(const std::string& path, const ConfigFinding& finding) {
  return ours(shown(path) + ": " + configfinding(finding));
}

std::string userbaseread(const std::string& path, std::size_t users) {
  return shown(path) + ": " + count(users, "user");
}

std::string trailingbytes(std::size_t bytes) {
  return count(bytes, "byte") + " after the last whole record, not read";
}

std::string readweekbase(const std::string& path) {
  return ours("Can't read weekbase " + shown(path));
}

std::string weekbasemissing(const std::string& path, std::int32_t today) {
  return shown(path) + ": missing; a run writes one dated " + dayname(today);
}

std::string weekbaseread(const std::string& path, const WeekBase& week, bool ended) {
  // ended is the caller's decision and is not worked out here from the dates printed beside it.
  return shown(path) + ": " + dayname(week.wbstart) + " to " + dayname(week.wbend) + ", " +
         count(week.wbusers, "user") + "; today is " + dayname(week.currdate) +
         (ended ? ": the week has ended" : ": the week runs");
}

std::string weekbasefuture(const std::string& path, std::int32_t start) {
  return ours("the week base " + shown(path) + " starts on " + dayname(start) +
              ", after today: until then no week ends and none is posted");
}

std::string foreignstamps(const std::string& path, const WeekBase& week) {
  // samestamps is a part of wbusers and must not exceed it: 100 records with 97 matching stamps
  // give "3 of its 100 records".
  return shown(path) + ": " + std::to_string(week.wbusers - week.samestamps) + " of its " +
         count(week.wbusers, "record") +
         " name other accounts than the user base: a base of another board? Remove it and a run "
         "starts a new week";
}

std::string foreignsize(const std::string& path, std::size_t records, std::size_t users) {
  return shown(path) + ": " + count(records, "record") + " for " + count(users, "user") +
         ": a base of another board?";
}

std::string nousersdir(const std::string& usersdir, std::size_t users) {
  // Carries the prefix because the run stops on it, as its text says; emptyusersdir() is a bare
  // finding, and there the week is still ranked.
  return ours("Can't open " + shown(usersdir) + ", where the membership files of " +
              count(users, "user") + " are (a missing mount or a mistake): nothing is written");
}

std::string emptyusersdir(const std::string& usersdir, std::size_t users) {
  return shown(usersdir) + ", where the membership files of " + count(users, "user") +
         " are, is empty: a missing mount? Its week is ranked without groups";
}

std::string membershipsread(const GroupTable& table) {
  return std::to_string(table.membershipfiles) + " read, " + count(table.groups(), "group") + ", " +
         count(table.members, "member");
}

std::string unreadable(const std::string& usersdir, const GroupTable& table) {
  // One path stands for all the unreadable files, so a thousand of them still give one line. With
  // a count of 0 the sentence would name a first file that does not exist, so it is for tables
  // with at least one.
  return ours(count(table.unreadable, "membership file") +
              " could not be read (a link that may not be followed, no permission, a FIFO or a "
              "device), the first " +
              shown(usersdir + "/" + std::to_string(table.firstunreadable) + "/group.dat") +
              ": those users are in no group");
}

std::string controlname(const grouprec& group) {
  return "the name " + shown(nameof(group)) + " of group " + std::to_string(group.num) +
         " holds control bytes: a report row shows them as \"?\" (colours apart), the group "
         "table as they are";
}

std::string cutfigure(const CutFigure& cut) {
  const std::string which = cut.weekly ? "weekly" : "all-time";
  // A footer belongs to no row, so row and name are left unread for it.
  if (cut.footer)
    return which + " footer: its " + cut.field + " " + cut.figure + " is cut by FOOTER's precision";
  return which + " row " + std::to_string(cut.row) + " (" + shown(cut.name) + "): its " +
         cut.field + " " + cut.figure + " is cut by LINE's precision";
}

// ---- the plan's writes ---------------------------------------------------

std::string wrote(const std::string& path, Method method) {
  return shown(path) + ": " + methodname(method);
}

std::string writeweekbase(const std::string& path) {
  return ours("Can't write weekbase " + shown(path));
}

std::string writereport(const std::string& path) {
  return ours("Can't write report " + shown(path));
}

std::string createweekly(const std::string& path) {
  return ours("Can't create weekly report " + shown(path));
}

std::string writejson(const std::string& path) {
  return ours("Can't write the rankings as JSON to " + shown(path));
}

std::string keepweek(const std::string& path) {
  return ours("Can't keep the finished week in " + shown(path));
}

std::string hiddenreports(const std::string& base) {
  // The suffixes are appended straight to the base: "out/" gives "out/.gfx", a name starting with
  // a dot, which a plain ls does not list.
  return "\"" + shown(base) + "\" ends in \"/\": the reports are the hidden files " + shown(base) +
         ".gfx and " + shown(base) + ".txt";
}

std::string clash(const Effect& first, const Effect& second, const std::string& path) {
  // The order of the arguments matters: second is the writer and first the file that would be
  // lost. A user base as first and a JSON document as second read "The JSON document would
  // overwrite the user base".
  return ours(std::string("The ") + rolename(second.role) + " would overwrite the " +
              rolename(first.role) + ": " + shown(path));
}

std::string weekstaysended() {
  return "the week stays ended and nothing is posted; the first run that can start the new week "
         "posts it, once";
}

std::string keptalready(const std::string& path) {
  return shown(path) + ": kept already";
}

std::string keptweekleftout(const std::string& path) {
  // The wording covers the two cases that readkeptweek answers with EINVAL.
  return "Left out the kept week " + shown(path) +
         ", damaged or holding another week than its name says";
}

std::string nokeptweek(const std::string& path) {
  return ours("No week kept as " + shown(path));
}

std::string keptweekfound(const std::string& path, const KeptWeek& week) {
  return shown(path) + ": " + isodate(week.first) + " to " + isodate(week.last);
}

std::string noperiod(const std::string& period, const std::string& weeksdir) {
  return ours("No week of " + shown(period) + " kept in " + shown(weeksdir));
}

std::string periodfound(const std::string& period, const std::string& weeksdir, std::size_t weeks,
                        std::int32_t first, std::int32_t last) {
  return shown(weeksdir) + ": " + shown(period) + ": " + count(weeks, "week") + ", " +
         isodate(first) + " to " + isodate(last);
}

// ---- the week's end ------------------------------------------------------

std::string noweekrep(const std::string& week) {
  return "none: without -w no command runs, and the week ends unposted" + repost(week);
}

std::string noweeklygfx(const std::string& week) {
  return "none: the weekly .gfx report cannot be written, so the week ends unposted" + repost(week);
}

std::string commandshown(const std::string& command) {
  // An empty command is put into words, since the finding would otherwise be a subject with
  // nothing after it.
  return command.empty() ? "empty: the shell runs nothing" : shownasis(command);
}

std::vector<std::string> commandprograms(const Command& c) {
  std::vector<std::string> lines;
  std::string found;
  std::size_t programs = 0;
  for (const Program& p : c.programs) {
    // Programs that cannot be run are left to commandlost() and commandproblems(), so the list
    // holds just those that were found.
    if (p.err != 0) continue;
    found += (found.empty() ? "" : ", ") + shown(p.path);
    ++programs;
  }
  // The shell runs every command: it is worth a line only beside others.
  if (programs > 1) lines.push_back("runs " + found);
  // This line must stay the last one added, and must be added whenever c.why is set:
  // commandproblems() takes it with back().
  if (!c.why.empty())
    lines.push_back("it " +
                    (c.unresolved.empty()
                         ? "holds " + shown(c.why)
                         : "runs " + shown(c.unresolved) + ", " + shown(c.why) + ",") +
                    " whose programs cannot be checked before it runs");
  return lines;
}

std::vector<std::string> commandlost(const Command& c) {
  std::vector<std::string> lines;
  // These lines go out alone, so each has the prefix and names the command in full;
  // commandproblems() gives the same losses as bare findings under the command's subject.
  for (const Program& p : c.programs)
    if (p.err != 0) lines.push_back(ours(programlost(c, p, "the end-of-week command's")));
  return lines;
}

std::vector<std::string> commandproblems(const Command& c, bool staysroot) {
  std::vector<std::string> lines;
  // The shell runs nothing for an empty command, so no program can be missing.
  if (c.command.empty()) return lines;
  for (const Program& p : c.programs)
    if (p.err != 0) lines.push_back(programlost(c, p));
  // back() has an element here because a set c.why makes commandprograms() add its line, whatever
  // programs were found.
  if (!c.why.empty())
    lines.push_back(commandprograms(c).back() +
                    (staysroot ? "; at a week's end a run that stays root refuses to run it" : ""));
  return lines;
}

std::string commandfailed(int status) {
  // 127 is the status a shell returns for a command it cannot find. Every other status reads as
  // "failed", 0 included, so this is for a nonzero status.
  return ours(std::string("the end-of-week command ") +
              (status == 127 ? "could not be run" : "failed") + " (status " +
              std::to_string(status) + "); the week ends all the same");
}

std::string logline(std::int32_t first, std::int64_t last, std::size_t groups) {
  // last is narrowed to the 32 bits isodate takes, so it must be a day number within that range.
  return "week " + keptweekname(first) + " to " + isodate(static_cast<std::int32_t>(last)) +
         " ended: " + std::to_string(groups) + (groups == 1 ? " group" : " groups") + " ranked";
}

std::string logshown(const std::string& line) {
  return "\"" + shown(line) + "\", and how the command ended";
}

std::string dirmade(const std::string& path) {
  return shown(path) + ": created, a directory";
}

std::string jsonweeks(const std::string& weeksdir, std::size_t weeks) {
  return count(weeks, "kept week") + " of " + shown(weeksdir) + " in the document";
}

std::string logged(const std::string& line, bool ran, int status) {
  // status is read only when a command ran; without one its value does not matter.
  return line + "; " + (ran ? "command status " + std::to_string(status) : "no command run");
}

std::string verdict(bool failed) {
  // CheckFindings::verdict returns 1 or 0 from the same flag, so the words and the exit status
  // have to keep the same sense.
  return failed ? "a run would fail" : "a run would succeed";
}

}  // namespace clanrank::msg
