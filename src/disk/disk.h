// The disk interface: every file a run writes and every directory it makes
// go through it, files only (the end-of-week command and the log line go to
// the runner, run/runner.h). Implementations share the write rule
// (writerule.h):
//   - RealDisk (realdisk.h) writes, every system call through one Sys
//     (sys.h), so that a test's twin can fail or count each of them;
//   - ProbeDisk (probedisk.h) takes the same decisions and writes nothing:
//     it is --check, free space included.
// A write comes in two steps. prepare() decides how the file is written and
// makes the new content ready without touching the target; commit() puts it
// in place. Between them a run may still give up (the end-of-week command
// runs there), and nothing is changed. Every call returns 0 or an errno.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "common/content.h"
#include "disk/sys.h"
#include "disk/writerule.h"

namespace clanrank {

// A write that prepare() made ready; destroying it uncommitted abandons it
// and leaves the target as it was.
class Pending {
 public:
  virtual ~Pending() = default;
  Method method = Method::create;
};

class Disk {
 public:
  // Journals go to `datadir`; `writer` is who the run is; `sys` makes every
  // system call and must outlive the disk.
  Disk(std::string datadir, Writer writer, Sys& sys)
      : datadir_(std::move(datadir)), writer_(writer), sys_(sys) {}
  virtual ~Disk() = default;

  // Decides by the rule how `path` is written and makes the write ready:
  // 0 with *pending, or an errno with *refused telling whether the rule
  // refused it (nothing was touched) or the write failed.
  virtual int prepare(const std::string& path, mode_t newmode, Content content,
                      std::unique_ptr<Pending>* pending, bool* refused = nullptr) = 0;
  virtual int commit(Pending& pending) = 0;

  // Makes the directory `path` (its parent must exist) unless it is there;
  // *made tells whether it was not there.
  virtual int makedir(const std::string& path, mode_t mode, bool* made = nullptr) = 0;

  // prepare() then commit(); *method tells how the file was written.
  int write(const std::string& path, mode_t newmode, Content content, Method* method);

 protected:
  WriteFacts facts(const std::string& path) { return inspectwrite(sys_, path, writer_, datadir_); }

  std::string datadir_;
  Writer writer_;
  Sys& sys_;
};

}  // namespace clanrank
