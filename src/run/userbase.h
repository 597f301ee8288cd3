// Loading the BBS's user base: every whole 316-byte record of
// "data/userbase.dat" becomes one userrec, in file order, so a user's number
// is its record's position. A trailing partial record is ignored, and so are
// records the file promised by its size but did not deliver.
#pragma once

#include <string>
#include <vector>

#include "common/records.h"

namespace clanrank {

struct UserBase {
  std::vector<userrec> ub;
  std::size_t users() const { return ub.size(); }
};

// False, with "Can't open userbase!: ..." in *err, when the file cannot be
// opened or read.
bool loaduserbase(const std::string& path, UserBase* base, std::string* err);

}  // namespace clanrank
