// Loading the BBS's user base: every whole 316-byte record of
// "data/userbase.dat" becomes one userrec, in file order, so a user's number
// is its record's position. A trailing partial record is ignored, and so are
// records the file promised by its size but did not deliver.
//
// Loading comes in two steps, so that what needs only the number of users
// (the membership scan) can start while the records are still being read.
#pragma once

#include <string>
#include <vector>

#include "common/records.h"

namespace clanrank {

struct UserBase {
  std::vector<userrec> ub;
  std::size_t users() const { return ub.size(); }
};

// The user base file, open: the records its size promises, and the bytes
// after the last whole one.
class UserBaseFile {
 public:
  UserBaseFile() = default;
  UserBaseFile(const UserBaseFile&) = delete;
  UserBaseFile& operator=(const UserBaseFile&) = delete;
  ~UserBaseFile();
  int fd = -1;
  std::size_t promised = 0;
  std::size_t trailing = 0;
};

// Each 0, or the errno of a file that cannot be opened or read.
int openuserbase(const std::string& path, UserBaseFile* file);
int readuserbase(UserBaseFile* file, UserBase* base);
int loaduserbase(const std::string& path, UserBase* base);

}  // namespace clanrank
