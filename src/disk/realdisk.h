// RealDisk: the disk interface that writes (see disk.h for the rule).
//   - A replacement is written to ".clanrank-<random>.tmp" beside its
//     target, made with O_EXCL so no planted file can stand in for it or
//     block it, locked while written, given the old file's owner, group and
//     mode, synced, and renamed over the target at commit. Leftovers of
//     killed runs in that directory are removed first: only files of the
//     run's own account that no run holds locked.
//   - An in-place write goes through a journal in the data directory
//     (journal.h); where none can be written the file is not written.
//   - The system calls that can fail under a fault are virtual, so that
//     FaultDisk can fail them; production never overrides them.
#pragma once

#include <set>
#include <string>

#include "disk/disk.h"

namespace clanrank {

class RealDisk : public Disk {
 public:
  // Journals go to `datadir`; `writer` is who the run is.
  RealDisk(std::string datadir, Writer writer);

  int prepare(const std::string& path, mode_t newmode, Content content,
              std::unique_ptr<Pending>* pending) override;
  int commit(Pending& pending) override;
  int makedir(const std::string& path, mode_t mode) override;
  int runcommand(const std::string& command) override;
  void log(const std::string& line) override;

  // The system calls a fault can hit.
  virtual ssize_t syswrite(int fd, const void* buf, std::size_t len);
  virtual int sysfsync(int fd);
  virtual int sysrename(const char* from, const char* to);
  virtual int sysftruncate(int fd, off_t len);
  virtual int sysfallocate(int fd, off_t len);

 private:
  int preparereplacement(const WriteFacts& facts, mode_t newmode, Content content,
                         std::unique_ptr<Pending>* pending);
  int prepareinplace(const WriteFacts& facts, Content content, std::unique_ptr<Pending>* pending);
  void clearleftovers(const std::string& dir);

  std::string datadir_;
  std::set<std::string> cleared_;  // directories whose leftovers are gone
};

}  // namespace clanrank
