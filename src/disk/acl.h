// Access lists (POSIX ACLs): whether a file's list holds more than the
// three base entries (owner, group, other) that its mode bits show. Such an
// entry, or a mask, lets someone the mode bits do not name reach the file;
// a directory's default list is what its new entries inherit. Both the
// write rule (a replacement would not carry the list) and the root rule (it
// may let another account write) ask this one question.
#pragma once

#include <string>

#include "disk/sys.h"

namespace clanrank {

enum class AclKind { access, defaults };

// True when `path` (not followed if a link) has a list of `kind` with an
// entry beyond the three base ones. A list that cannot be read counts as
// one that has them.
bool hasextendedacl(Sys& sys, const std::string& path, AclKind kind);

}  // namespace clanrank
