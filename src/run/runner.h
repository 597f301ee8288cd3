// The runner: what a run does besides its files, the end-of-week command
// and the line it leaves in the system log. Files go through the disk
// (disk/disk.h); keeping the two apart lets --check probe the files while
// running nothing, and lets a test's runner fail the command on its own.
//   - RealRunner runs the command (shell.h) and logs;
//   - ProbeRunner runs nothing and logs nothing: it is --check's.
// The fault-injecting twin lives in the test library only.
#pragma once

#include <string>

namespace clanrank {

class Runner {
 public:
  virtual ~Runner() = default;
  // Runs the end-of-week command through the shell and waits for it: its
  // exit status, 128 + the signal that ended it, 127 when it could not be
  // started, or -1 when this runner runs nothing.
  virtual int runcommand(const std::string& command) = 0;
  // One line to the system log (LOG_INFO, as "clanrank"); nothing when the
  // system has no log socket.
  virtual void log(const std::string& line) = 0;
};

class RealRunner : public Runner {
 public:
  // `forowner`: the run was started as root and acts as the board's
  // account, whose command's output is escaped at a terminal (shell.h).
  explicit RealRunner(bool forowner = false) : forowner_(forowner) {}
  int runcommand(const std::string& command) override;
  void log(const std::string& line) override;

 private:
  bool forowner_;
};

class ProbeRunner : public Runner {
 public:
  int runcommand(const std::string&) override { return -1; }
  void log(const std::string&) override {}
};

}  // namespace clanrank
