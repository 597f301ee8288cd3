// What a run touches, in the order it touches it. The plan (run/plan.h)
// lists every effect; the guard weighs that list and no other
// (guard/weighplan.h, guard/clash.h); apply carries it out through the
// disk and the runner (run/apply.h); --check prints it.
//
// Reads happen while the plan is made, each one weighed before it is made;
// every other effect happens in apply, in order. An effect may need earlier
// ones to have succeeded (or to have failed): when they have not, it is
// left out, and --check says why where the plan gives a reason.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/content.h"

namespace clanrank {

// As what a run uses a path, which decides what the root rule asks of it.
enum class Use {
  way,        // only the way to it counts (data/, to find its owner)
  directory,  // a directory the run makes files in, lists or searches
  file,       // a file the run reads or writes
  program,    // a file the run executes
};

// Which file of the installation an effect is about. Two effects may touch
// the same file only when they are the same role on the same path (the week
// base read and then written anew, a kept week found and kept).
enum class Role {
  configuration,
  userbase,
  usersdir,
  weekbase,
  grouptable,
  alltimereport,
  weeklyreport,
  weeksdir,
  keptweek,
  json,
  command,
  log,
  note,
};

// What a failed effect costs: the run stops (status 1) or warns and goes
// on. `line` is the message, in perror form with the system's error after
// it; `note` is what --check adds.
struct Failure {
  bool stops = true;
  std::string line;
  std::string note;
};

// A file or directory read while the plan was made. A directory listed
// names its entries, each weighed as a file of its own and, when the Read
// is a kept week's, kept apart from every write: a directory of a hundred
// thousand kept weeks is one effect, not a hundred thousand.
struct Read {
  std::string path;
  Use use = Use::file;
  std::vector<std::string> entries;  // names in `path`
};

// A file written; when `staged`, only made ready, and put in place by a
// later Commit.
struct Write {
  std::string path;
  mode_t mode = 0644;
  Content content;
  Failure refused;  // the write rule refuses it
  Failure failed;   // writing it fails
  bool staged = false;
};

struct Commit {
  std::size_t write = 0;  // the staged Write
  Failure failed;
};

struct MakeDir {
  std::string path;
  mode_t mode = 0755;
  Failure failed;
};

// A program the end-of-week command executes, as the shell would find it:
// `path` is where it is ("" when nowhere), `searched` the directories of
// PATH looked in before it, including those whose match the shell passed
// over because it could not execute it.
struct Program {
  std::string word;
  std::string path;
  int err = 0;  // why it cannot be run: ENOENT, EACCES, ...
  std::vector<std::string> searched;
};

// The end-of-week command, and everything it executes that can be known
// before it runs: the shell, each simple command's program and a script's
// interpreters. `unresolved` names a word whose program cannot be known
// (a variable, a substitution, a builtin that runs another program,
// syntax the parse does not know), and `why` says what it is.
struct Command {
  std::string command;
  std::string pathvar;  // PATH as the shell has it
  std::vector<Program> programs;
  std::string unresolved;
  std::string why;
};

// The system log's line; with `command`, the outcome of that Command
// effect is added to it.
struct Log {
  std::string line;
  std::optional<std::size_t> command;
};

// A finding --check prints at this place; a run says nothing.
struct Note {
  std::string text;
};

// An effect happens only when `effect` succeeded (done) or did not.
struct Need {
  std::size_t effect = 0;
  bool done = true;
  std::string note;  // what --check says when the need is not met
};

struct Effect {
  std::string subject;  // "report", "week base", ...: --check's label
  Role role = Role::note;
  std::variant<Read, Write, Commit, MakeDir, Command, Log, Note> what;
  std::vector<Need> needs;
};

// The path an effect is about, or "" for one that is about none.
const std::string& effectpath(const Effect& effect);

}  // namespace clanrank
