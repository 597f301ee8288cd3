/*
 * Carries out a plan's effects one after another and keeps how each came out in done_, under the
 * effect's own index. run checks an effect's needs against these entries, then std::visit picks
 * the apply overload for its kind. A staged write leaves its Pending in its entry for a later
 * Commit, and a command leaves its status there for the log line. An apply returns false just when
 * the run must stop, which happens only through fail.
 */
#include "run/apply.h"

#include <memory>

#include "disk/fileio.h"
#include "run/messages.h"

namespace clanrank {

namespace {

// skipped is also the state of an effect not reached yet, so a need on one counts as not done.
enum class Outcome { skipped, done, failed };

struct Applied {
  Outcome outcome = Outcome::skipped;
  std::unique_ptr<Pending> staged;  // a staged write's, until its commit
  int status = 0;                   // a command's
};

class Applier {
 public:
  Applier(Plan& plan, Disk& disk, Runner& runner, Findings& f)
      : plan_(plan), disk_(disk), runner_(runner), f_(f), done_(plan.effects.size()) {}

  bool run() {
    for (std::size_t i = 0; i < plan_.effects.size(); ++i) {
      Effect& e = plan_.effects[i];
      if (!needsmet(e)) continue;
      if (!std::visit([&](auto& what) { return apply(e, what, done_[i]); }, e.what)) return false;
    }
    return true;
  }

 private:
  // True when every effect `e` needs came out as it needs; otherwise --check
  // hears why from the first that did not.
  bool needsmet(const Effect& e) {
    for (const Need& need : e.needs) {
      // Failed and skipped count alike: a need with done false is met by either.
      if ((done_[need.effect].outcome == Outcome::done) == need.done) continue;
      if (!need.note.empty()) f_.note(e.subject, need.note);
      return false;
    }
    return true;
  }

  // A failure that costs what `failure` says; false when the run stops.
  bool fail(const Effect& e, const Failure& failure, int err, Applied& out) {
    out.outcome = Outcome::failed;
    const std::string line = syserror(failure.line, err);
    if (failure.stops) {
      f_.fail(e.subject, line);
      return false;
    }
    f_.warn(e.subject, line);
    if (!failure.note.empty()) f_.note(e.subject, failure.note);
    return true;
  }

  bool apply(const Effect&, Read&, Applied& out) {
    out.outcome = Outcome::done;  // read while the plan was made
    return true;
  }

  bool apply(const Effect& e, Write& w, Applied& out) {
    // Tells a refusal from other errors, as each has its own Failure and so may differ in whether
    // it stops the run.
    bool refused = false;
    // The content is moved out of the plan, so a plan can be applied just once.
    if (int err = disk_.prepare(w.path, w.mode, std::move(w.content), &out.staged, &refused);
        err != 0)
      return fail(e, refused ? w.refused : w.failed, err, out);
    if (!w.staged) {
      const Method method = out.staged->method;
      if (int err = disk_.commit(*out.staged); err != 0) return fail(e, w.failed, err, out);
      out.staged.reset();
      f_.wrote(e.subject, w.path, method);
    }
    out.outcome = Outcome::done;
    return true;
  }

  bool apply(const Effect& e, Commit& c, Applied& out) {
    // The entry must hold a Pending: the plan has to make this effect need a staged Write that is
    // done, or the dereference below is of null.
    Applied& staged = done_[c.write];
    const auto& w = std::get<Write>(plan_.effects[c.write].what);
    if (int err = disk_.commit(*staged.staged); err != 0) return fail(e, c.failed, err, out);
    f_.wrote(e.subject, w.path, staged.staged->method);
    staged.staged.reset();
    out.outcome = Outcome::done;
    return true;
  }

  bool apply(const Effect& e, MakeDir& m, Applied& out) {
    bool made = false;
    if (int err = disk_.makedir(m.path, m.mode, &made); err != 0)
      return fail(e, m.failed, err, out);
    if (made) f_.note(e.subject, msg::dirmade(m.path));
    out.outcome = Outcome::done;
    return true;
  }

  bool apply(const Effect& e, Command& c, Applied& out) {
    f_.note(e.subject, msg::commandshown(c.command));
    for (const std::string& line : msg::commandprograms(c)) f_.note(e.subject, line);
    for (const std::string& line : msg::commandlost(c)) f_.lost(e.subject, line);
    out.status = runner_.runcommand(c.command);
    // A command that fails is still done: its status is warned of and kept for the log line, but
    // the run goes on.
    if (out.status > 0) f_.warn(e.subject, msg::commandfailed(out.status));
    out.outcome = Outcome::done;
    return true;
  }

  bool apply(const Effect& e, Log& l, Applied& out) {
    // Without a command, or with one skipped, the line is logged with ran false and status 0.
    const bool ran = l.command && done_[*l.command].outcome == Outcome::done;
    f_.note(e.subject, msg::logshown(l.line));
    runner_.log(msg::logged(l.line, ran, ran ? done_[*l.command].status : 0));
    out.outcome = Outcome::done;
    return true;
  }

  bool apply(const Effect& e, Note& n, Applied& out) {
    f_.note(e.subject, n.text);
    out.outcome = Outcome::done;
    return true;
  }

  Plan& plan_;
  Disk& disk_;
  Runner& runner_;
  Findings& f_;
  std::vector<Applied> done_;
};

}  // namespace

bool applyplan(Plan& plan, Disk& disk, Runner& runner, Findings& findings) {
  return Applier(plan, disk, runner, findings).run();
}

}  // namespace clanrank
