// Every line a run or --check prints about the installation, in one table.
// The first four are the tool's historic messages, unchanged; every other
// line starts "clanrank: ". Paths and values are shown with control bytes
// escaped (common/escape.h). Each message takes the system's error text
// after it, in perror form, where the table says so.
#pragma once

#include <string>

#include "common/escape.h"
#include "disk/fileio.h"
#include "guard/identity.h"

namespace clanrank::msg {

inline constexpr const char* kNoConfig = "Couldn't find configfile!";
inline constexpr const char* kNoUserbase = "Can't open userbase!";
inline constexpr const char* kNoGroupTable = "Can't generate clanrank!";
inline constexpr const char* kPrefix = "clanrank: ";

inline std::string readconfig(const std::string& path) {
  return std::string(kPrefix) + "Can't read configfile " + shown(path);
}
inline std::string readweekbase(const std::string& path) {
  return std::string(kPrefix) + "Can't read weekbase " + shown(path);
}
inline std::string writeweekbase(const std::string& path) {
  return std::string(kPrefix) + "Can't write weekbase " + shown(path);
}
inline std::string writereport(const std::string& path) {
  return std::string(kPrefix) + "Can't write report " + shown(path);
}
inline std::string createweekly(const std::string& path) {
  return std::string(kPrefix) + "Can't create weekly report " + shown(path);
}
inline std::string keepweek(const std::string& path) {
  return std::string(kPrefix) + "Can't keep the finished week in " + shown(path);
}
inline std::string writejson(const std::string& path) {
  return std::string(kPrefix) + "Can't write the rankings as JSON to " + shown(path);
}
inline std::string nokeptweek(const std::string& path) {
  return std::string(kPrefix) + "No week kept as " + shown(path);
}
inline std::string lock(const std::string& datadir) {
  return std::string(kPrefix) + "Can't lock " + shown(datadir);
}
inline std::string lockwait(const std::string& datadir) {
  return std::string(kPrefix) + "Another run holds the lock on " + shown(datadir);
}

// Why a run started as root may not go on, in perror form.
inline std::string refused(const Refusal& why, const std::string& datadir) {
  switch (why.kind) {
    case Refusal::nodata:  // the user base below it cannot be opened either
      return syserror(kNoUserbase, why.errnum);
    case Refusal::unsound:
      return syserror(std::string(kPrefix) + "Can't run as root: " + shown(why.breach.path) + " " +
                          shown(why.breach.why) + " (" + shown(why.breach.fix) + "; or give " +
                          shown(datadir) + " to the board's account)",
                      why.errnum);
    case Refusal::cannotbecome:
      return syserror(std::string(kPrefix) + "Can't become " + shown(describeuser(why.account)) +
                          ", the owner of " + shown(datadir),
                      why.errnum);
    case Refusal::changedowner:
      break;
  }
  return syserror(
      std::string(kPrefix) + shown(datadir) + " changed its owner while the run waited for it",
      why.errnum);
}

inline std::string overlap(const std::string& path) {
  return std::string(kPrefix) +
         "The weekly report would overwrite the all-time report: " + shown(path);
}

}  // namespace clanrank::msg
