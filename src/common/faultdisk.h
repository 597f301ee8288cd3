// FaultDisk: RealDisk whose n-th write(2), fsync(2), rename(2),
// ftruncate(2) or fallocate(2) fails with a given error (and, when
// `persistent`, every later one of that kind too), or whose n-th such call
// of any kind ends the process as a kill would, for tests that check what
// a failure or a kill at each step leaves on disk. Production never makes
// one.
#pragma once

#include "disk/realdisk.h"

namespace clanrank {

struct FaultPlan {
  long write = 0;  // 1-based number of the call that fails; 0 = none
  long fsync = 0;
  long rename = 0;
  long ftruncate = 0;
  long fallocate = 0;
  long any = 0;  // the n-th call of any kind
  int err = 5;   // EIO
  bool persistent = false;
  bool kill = false;  // the process ends at the `any`-th call instead
};

struct FaultCounts {
  long write = 0;
  long fsync = 0;
  long rename = 0;
  long ftruncate = 0;
  long fallocate = 0;
  long any = 0;
};

class FaultDisk : public RealDisk {
 public:
  FaultDisk(std::string datadir, Writer writer, FaultPlan plan, FaultCounts* counts = nullptr)
      : RealDisk(std::move(datadir), writer), plan_(plan), counts_(counts ? counts : &own_) {}

  ssize_t syswrite(int fd, const void* buf, std::size_t len) override;
  int sysfsync(int fd) override;
  int sysrename(const char* from, const char* to) override;
  int sysftruncate(int fd, off_t len) override;
  int sysfallocate(int fd, off_t len) override;

 private:
  bool due(long& counter, long failat);
  FaultPlan plan_;
  FaultCounts own_;
  FaultCounts* counts_;
};

}  // namespace clanrank
