// The finished weeks a run keeps in data/weeks/, one file per week named
// after its Monday (stats/weekhistory.h), and reading them back.
//
// A week is kept at its end, before the end-of-week command runs, so the
// command can use it; a file that is already there and whole is never
// written again (a run that could not start the new week tries again at
// the next run, and the first whole copy stays).
#pragma once

#include <string>
#include <vector>

#include "stats/weekhistory.h"

namespace clanrank {

inline constexpr mode_t kKeptMode = 0644;

// The kept week's file for the week that starts on `first`.
std::string keptweekpath(const std::string& weeksdir, std::int32_t first);

// Every name in `weeksdir`; none when it cannot be read.
std::vector<std::string> listentries(const std::string& weeksdir);
// Of those, the names of kept weeks, newest first.
std::vector<std::string> keptweeknames(const std::vector<std::string>& entries);

// Reads and decodes one kept week, `path` being the weeks' directory and
// the week's name. 0, or why it cannot be read: EINVAL for a damaged file,
// or one that holds another week than its name says (a copy under another
// name), which would otherwise be counted twice, or in the wrong month.
int readkeptweek(const std::string& path, KeptWeek* week);

}  // namespace clanrank
