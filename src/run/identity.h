// Who a run acts as. A run started by root acts as the installation's owner:
// the owner of "$BRINDLEX/data", the directory holding the user base, which
// the board itself writes. It becomes that user (the user's primary and
// supplementary groups from the user database where it has an entry,
// otherwise the directory's group alone) before it opens anything of the
// installation or of the reports, and before the end-of-week command, and
// it can never become root again. So a root cron job gives whoever can
// write the installation no more than they already have: a link planted in
// data/ or users/, or a command in the configuration, reaches only what the
// owner could reach anyway.
//
// Nobody but that owner may be able to change the way to data/, or another
// account could make the run look at one owner and then use the files of
// another: the run then stops. An installation whose data directory root
// owns is run as root only when nobody but root can change anything the run
// reads or writes (the installation's root, configs/ and the configuration
// file, data/, users/, the report directories) or the way to it; when one
// other account can, the run becomes that account, and when a directory of
// root's is open to others, or two accounts could, it stops.
//
// A run started by any other user stays who it is. A root run whose data
// directory cannot be looked at stops at once, as it would at the user base.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "run/changers.h"

namespace clanrank {

// What the run reads or writes besides data/, and as what kind of place.
using WeighedPlace = std::pair<std::string, Place>;

// False, with the line to print in *err, when the run may not go on;
// nothing of the installation has been opened then.
bool actasowner(const std::string& datadir, const std::vector<WeighedPlace>& places,
                std::string* err);

// "bbs (uid 1000)", or "uid 1000" for a uid the user database does not know.
std::string describeuser(uid_t uid);

}  // namespace clanrank
