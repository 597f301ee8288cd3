#include "guard/weighplan.h"

#include <cerrno>

#include "disk/fileio.h"
#include "disk/pathwalk.h"

namespace clanrank {

namespace {

class Weigher {
 public:
  Weigher(Sys& sys, Breach* breach) : sys_(sys), breach_(breach) {}

  bool sound(const std::string& path, Use use) {
    return soundpath(sys_, path, use, 0, breach_, &known_);
  }

  bool operator()(const Read& r) {
    if (!sound(r.path, r.use)) {
      if (role == Role::weeksdir && breach_->path == r.path) breach_->within = r.path;
      return false;
    }
    for (const std::string& name : r.entries) {
      const std::string entry = r.path + "/" + name;
      if (sound(entry, Use::file)) continue;
      // The entry itself: everything in the directory needs the same fix.
      // Where its link leads elsewhere, that path is fixed on its own.
      if (breach_->path == entry) breach_->within = r.path;
      return false;
    }
    return true;
  }

  bool operator()(const Write& w) {
    if (!sound(w.path, Use::file)) return false;
    const Resolved where = resolvepath(sys_, w.path);
    return sound(dirof(where.err == 0 ? where.path : w.path), Use::directory);
  }

  bool operator()(const MakeDir& m) { return sound(m.path, Use::directory); }

  bool operator()(const Command& c) {
    if (!c.unresolved.empty() || !c.why.empty()) {
      *breach_ = Breach{Breach::unresolved, c.unresolved, 0, 0, 0, c.why, {}};
      return false;
    }
    for (const Program& p : c.programs) {
      for (const std::string& dir : p.searched)
        if (!sound(dir, Use::directory)) return false;
      // A program not there yet is weighed too: whoever may put it there
      // chooses what runs.
      if (!p.path.empty() && !sound(p.path, Use::program)) return false;
    }
    return true;
  }

  bool operator()(const Commit&) { return true; }
  bool operator()(const Log&) { return true; }
  bool operator()(const Note&) { return true; }

  Role role = Role::note;  // of the effect weighed

 private:
  Sys& sys_;
  Breach* breach_;
  PrivateDirs known_;  // for this weighing only: nothing changes them meanwhile
};

}  // namespace

bool weighplan(Sys& sys, std::span<const Effect> effects, Breach* breach) {
  Weigher weigher(sys, breach);
  for (const Effect& e : effects) {
    weigher.role = e.role;
    if (!std::visit(weigher, e.what)) return false;
  }
  return true;
}

}  // namespace clanrank
