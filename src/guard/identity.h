// Who a run acts as. The rule for a run started as root, in three lines:
//   1. $BRINDLEX/data belongs to another account: the run becomes that
//      account before it opens anything else, and gives up the terminal it
//      was started from; its rights bound the run.
//   2. data/ is root's: the run stays root only if every directory and file
//      on every path of its plan is root's and writable by root alone
//      (guard/weighplan.h).
//   3. Anything else is refused, naming the first such path and the fix.
// "Writable by root alone" and the walk are those of weighing.h. For rule 1
// the way to data/ must be root's or that account's, or someone else could
// choose whom root becomes.
//
// The decision is taken in steps: whom to become, before anything is
// opened; once the installation's lock is held, whether that still stands
// (data/ has kept its owner, and for a run staying root data/ is sound);
// then each batch of the plan's effects before it is acted on. Nobody else
// can change what was found sound, so no decision goes stale between the
// check and the use.
//
// A run started by any other user stays who it is, and none of this
// applies: the account's own rights decide, as they always did.
#pragma once

#include <sys/types.h>

#include <string>

#include "disk/sys.h"
#include "disk/writerule.h"
#include "guard/weighing.h"

namespace clanrank {

struct RunIdentity {
  enum Kind {
    unprivileged,  // started by another user than root: stays who it is
    owner,         // started as root, acts as the owner of data/
    root,          // started as root, stays root
  };
  Kind kind = unprivileged;
  uid_t uid = 0;
  gid_t gid = 0;
  bool staysroot() const { return kind == root; }
  bool startedasroot() const { return kind != unprivileged; }
};

// The run's identity from the process it starts as: unprivileged, or root
// before any decision.
RunIdentity startingidentity();

// Why a run may not go on as root.
struct Refusal {
  enum Kind {
    nodata,        // data/ cannot be looked at (errnum)
    unsound,       // a path others than root (and the owner) may change (breach)
    cannotbecome,  // the switch to `account` failed (errnum)
    changedowner,  // data/ got another owner while the run waited for it
  };
  Kind kind = nodata;
  int errnum = 0;
  Breach breach;
  uid_t account = 0;
};

// Step one. A root run whose data/ is another account's becomes it (groups
// from the user database, or the directory's group for an unknown account;
// real, effective and saved ids alike, with no way back) and lets go of its
// controlling terminal. False, with why in *why, when the run may not go
// on; nothing has been opened then.
bool actasowner(Sys& sys, const std::string& datadir, RunIdentity* who, Refusal* why);

// Step two, under the lock: `lockfd` is the locked data/. False, with why
// in *why, when the decision no longer stands, or data/ of a run that stays
// root is not sound.
bool confirmidentity(Sys& sys, const RunIdentity& who, int lockfd, const std::string& datadir,
                     Refusal* why);

// Who writes the run's files, for the disk interface.
Writer runwriter(const RunIdentity& who);

}  // namespace clanrank
