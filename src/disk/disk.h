// The disk interface: every write a run makes, and the end-of-week command,
// go through it. Three implementations share the write rule (writerule.h):
//   - RealDisk (realdisk.h) writes;
//   - ProbeDisk (probedisk.h) takes the same decisions and writes nothing:
//     it is --check, free space included;
//   - FaultDisk (faultdisk.h) is RealDisk with failing system calls, for
//     tests.
// A write comes in two steps. prepare() decides how the file is written and
// makes the new content ready without touching the target; commit() puts it
// in place. Between them a run may still give up (the end-of-week command
// runs there), and nothing is changed. Every call returns 0 or an errno.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "disk/writerule.h"

namespace clanrank {

// What a write puts in a file: its size and its bytes, produced on demand
// (possibly twice), so that the week base of a million users is never held
// in memory whole.
class Content {
 public:
  using Put = std::function<bool(std::string_view)>;  // false: stop producing
  using Producer = std::function<bool(const Put&)>;

  Content() = default;
  Content(std::size_t size, Producer produce) : size_(size), produce_(std::move(produce)) {}
  static Content text(std::string bytes);

  std::size_t size() const { return size_; }
  // Hands every byte to `put` in order; false when `put` stopped it.
  bool produce(const Put& put) const { return !produce_ || produce_(put); }

 private:
  std::size_t size_ = 0;
  Producer produce_;
};

// A write that prepare() made ready; destroying it uncommitted abandons it
// and leaves the target as it was.
class Pending {
 public:
  virtual ~Pending() = default;
  Method method = Method::create;
};

class Disk {
 public:
  explicit Disk(Writer writer) : writer_(writer) {}
  virtual ~Disk() = default;

  // How `path` would be written, by the rule alone: 0 with *method, or why
  // it cannot be written at all. prepare() takes the same decision.
  int decide(const std::string& path, Method* method) const;

  virtual int prepare(const std::string& path, mode_t newmode, Content content,
                      std::unique_ptr<Pending>* pending) = 0;
  virtual int commit(Pending& pending) = 0;

  // Makes the directory `path` (its parent must exist) unless it is there.
  virtual int makedir(const std::string& path, mode_t mode) = 0;

  // Runs the end-of-week command through the shell and waits for it: its
  // exit status, 128 + the signal that ended it, 127 when it could not be
  // started, or -1 when this disk runs nothing.
  virtual int runcommand(const std::string& command) = 0;

  // One line to the system log (LOG_INFO, as "clanrank"); nothing when the
  // system has no log socket, and nothing from a disk that runs nothing.
  virtual void log(const std::string& line) = 0;

  // prepare() then commit(); *method tells how the file was written.
  int write(const std::string& path, mode_t newmode, Content content, Method* method);

 protected:
  Writer writer_;
};

}  // namespace clanrank
