#include "guard/weighing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "disk/acl.h"
#include "disk/pathwalk.h"

namespace clanrank {

namespace {

class Walk : public PathWatcher {
 public:
  Walk(Sys& sys, uid_t owner, Breach* breach, PrivateDirs* known)
      : sys_(sys), owner_(owner), breach_(breach), known_(known) {}

  bool searched(const std::string& dir, const struct stat& st, const std::string& entry,
                const struct stat* entryst) override {
    // In a sticky directory others may write, only the entry's owner (or
    // the directory's) may remove or rename it.
    const bool shared = (st.st_mode & S_ISVTX) && (st.st_mode & (S_IWOTH | S_IWGRP));
    if (!shared) return privatedir(dir, st);
    if (!owned(dir, st)) return false;
    if (entryst == nullptr) return breach(Breach::sharedentry, entry);
    return owned(entry, *entryst);
  }

  bool linked(const std::string& path, const struct stat& st) override { return owned(path, st); }

  bool walk(const std::string& path, Use use) {
    const Resolved r = resolvepath(sys_, path, this);
    if (r.stopped) return false;
    // A name to be made, in a directory found sound; or a way that ends at a
    // file, where the run fails by itself.
    if (r.err == ENOENT || r.err == ENOTDIR) return true;
    if (r.err != 0) {
      breach(Breach::unfollowable, r.failedat);
      breach_->err = r.err;
      return false;
    }
    if (use == Use::way || !r.exists) return true;
    return isprivate(r.path, r.st);
  }

 private:
  bool breach(Breach::Kind kind, const std::string& path, uid_t uid = 0) {
    *breach_ = Breach{kind, path, uid, owner_, 0, {}, {}};
    return false;
  }

  bool owned(const std::string& path, const struct stat& st) {
    if (st.st_uid == 0 || st.st_uid == owner_) return true;
    return breach(Breach::owner, path, st.st_uid);
  }

  bool privatedir(const std::string& dir, const struct stat& st) {
    if (known_ && known_->count({st.st_dev, st.st_ino})) return true;
    if (!isprivate(dir, st)) return false;
    if (known_) known_->insert({st.st_dev, st.st_ino});
    return true;
  }

  // Nobody but its owner may write it, sticky or not.
  bool isprivate(const std::string& path, const struct stat& st) {
    if (!owned(path, st)) return false;
    if (st.st_mode & S_IWOTH) return breach(Breach::otherwrite, path);
    if (st.st_mode & S_IWGRP) return breach(Breach::groupwrite, path);
    if (hasextendedacl(sys_, path, AclKind::access) ||
        (S_ISDIR(st.st_mode) && hasextendedacl(sys_, path, AclKind::defaults)))
      return breach(Breach::acl, path);
    return true;
  }

  Sys& sys_;
  uid_t owner_;
  Breach* breach_;
  PrivateDirs* known_;
};

}  // namespace

bool soundpath(Sys& sys, const std::string& path, Use use, uid_t owner, Breach* breach,
               PrivateDirs* known) {
  return Walk(sys, owner, breach, known).walk(path, use);
}

}  // namespace clanrank
