// Who a run acts as. A run started by root acts as the installation's
// owner: the owner of "$BRINDLEX/data", the directory holding the user base,
// which the board itself writes. It becomes that user (the user's primary
// and supplementary groups from the user database where it has an entry,
// otherwise the directory's group alone) before it opens anything of the
// installation or of the reports, and before the end-of-week command, and
// it can never become root again. So a root cron job gives whoever can
// write the installation no more than they already have: a link planted in
// data/ or users/, or a command in the configuration, reaches only what the
// owner could reach anyway. An installation whose data directory root owns
// is run as root, as nobody else can plant anything there, provided nobody
// else can change the way to it either (a directory on the path, a link):
// else it would be easy to put another "data" in its place after the look.
// The run then becomes the account that can make that change, or, when that
// is a directory of root's that others may write, stops.
//
// A run started by any other user stays who it is. A root run whose data
// directory cannot be looked at stops at once, as it would at the user base.
#pragma once

#include <sys/types.h>

#include <string>

namespace clanrank {

// False, with the line to print in *err, when the switch is needed but
// fails; nothing of the installation has been touched then.
bool actasowner(const std::string& datadir, std::string* err);

// "bbs (uid 1000)", or "uid 1000" for a uid the user database does not know.
std::string describeuser(uid_t uid);

}  // namespace clanrank
