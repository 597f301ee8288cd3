// ProbeDisk: the disk interface of --check. It takes every decision the
// real one takes, from the same facts and by the same rule, and writes
// nothing: a write is predicted to succeed only when the real one's
// resources are there too (a temporary file's directory, a journal in the
// data directory, and room on each file system, counted across the run's
// writes as the real run would use it: root's reserve of blocks for a root
// run, the room a replaced file gives back, a directory the run makes).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "disk/disk.h"

namespace clanrank {

class ProbeDisk : public Disk {
 public:
  using Disk::Disk;

  int prepare(const std::string& path, mode_t newmode, Content content,
              std::unique_ptr<Pending>* pending, bool* refused = nullptr) override;
  int commit(Pending& pending) override;
  int makedir(const std::string& path, mode_t mode, bool* made = nullptr) override;

 private:
  // Room left on a file system as the run goes, and its block size.
  struct Room {
    std::int64_t bytes = 0;
    std::uint64_t block = 4096;
  };
  // The facts as they will be once the directories the run makes are there.
  WriteFacts foreseen(const std::string& path);
  // The room on the file system of `dir`; null when unknown.
  Room* room(const std::string& dir, dev_t* dev);
  int take(const std::string& dir, std::uint64_t bytes, dev_t* dev);

  std::map<dev_t, Room> free_;  // per file system, as the run goes
  std::set<std::string> made_;  // directories a run would make
};

}  // namespace clanrank
