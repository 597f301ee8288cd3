// RealDisk: the disk interface that writes (see disk.h for the rule).
//   - A replacement is written to ".clanrank-<random>.tmp" beside its
//     target, made with O_EXCL so no planted file can stand in for it or
//     block it, locked while written, given the old file's owner, group and
//     mode, synced, and renamed over the target at commit. Leftovers of
//     killed runs in that directory are removed first: only files of the
//     run's own account that no run holds locked.
//   - A file a root run creates gets no group or other write bit, whatever
//     the umask or the directory's default access list: its next run would
//     otherwise refuse its own output.
//   - An in-place write goes through a journal in the data directory
//     (journal.h); where none can be written the file is not written.
#pragma once

#include <set>
#include <string>

#include "disk/disk.h"

namespace clanrank {

class RealDisk : public Disk {
 public:
  using Disk::Disk;

  int prepare(const std::string& path, mode_t newmode, Content content,
              std::unique_ptr<Pending>* pending, bool* refused = nullptr) override;
  int commit(Pending& pending) override;
  int makedir(const std::string& path, mode_t mode, bool* made = nullptr) override;

 private:
  int preparereplacement(const WriteFacts& facts, mode_t newmode, Content content,
                         std::unique_ptr<Pending>* pending);
  int prepareinplace(const WriteFacts& facts, Content content, std::unique_ptr<Pending>* pending);
  int maketemporary(const WriteFacts& facts, mode_t newmode, std::string* temp, int* fd);
  int matchowner(const WriteFacts& facts, int fd);
  void clearleftovers(const std::string& dir);

  std::set<std::string> cleared_;  // directories whose leftovers are gone
};

}  // namespace clanrank
