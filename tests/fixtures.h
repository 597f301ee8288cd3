// Fixtures that several test files share: the week every fixture ends, a
// board of three users, little-endian day numbers, '@' standing for an
// installation's root in expected text, a tree's every entry to compare
// before and after a run, and the test process as a writer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "disk/writerule.h"
#include "testutil.h"

namespace testutil {

// Monday 2026-12-21, when the fixtures' week begins, and the Monday after,
// when it has ended, as day numbers; kNextMonday is half past midnight on
// that Monday as libfaketime takes it.
inline const std::int32_t kMondayDay = day("2026-12-21");
inline const std::int32_t kNextMondayDay = kMondayDay + 7;
inline constexpr const char* kNextMonday = "2026-12-28 00:30:00";

// Three users (5000, 3000 and 7 bytes uploaded), a week base from
// kMondayDay in which the first had 1000, the first in group "Elite", the
// second in `second`, an out/ directory for the reports and `config`.
void board(Install& in, const std::string& second, const std::string& config);

// The four little-endian bytes of a day number or count.
std::string le32(std::int32_t v);

// `text` with every '@' replaced by `root`.
std::string withroot(std::string text, const std::string& root);

// One entry of a tree: its type and mode, owner, links, modification time
// and (a file's) bytes or (a link's) target; a directory's links and time
// are left out, as they change with what is made and removed inside it.
struct Entry {
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  nlink_t links = 0;
  std::int64_t mtimens = 0;
  std::string bytes;
  bool operator==(const Entry&) const = default;
};
// Every entry below a root, by its path relative to the root.
using Tree = std::map<std::string, Entry>;

// The tree below `root`, links not followed; without `times`, every
// modification time is left at 0, to compare two installations.
Tree snapshot(const std::string& root, bool times = true);

// What differs between two trees, one path a line: "new: ", "changed: ",
// "gone: ".
std::string changes(const Tree& before, const Tree& after);

// The lines between a default report's two rules: its rows. A report that
// does not have the two is a test failure.
std::vector<std::string> reportrows(const std::string& report);

// Digits with a dot between groups of three, as reports show figures.
std::string dotted(std::string digits);

// The test process as a writer, as the run's identity would describe it.
clanrank::Writer me();

}  // namespace testutil
