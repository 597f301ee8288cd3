/*
 * Chains prepare() and commit() for callers that need nothing done between the two; a failed
 * prepare() ends the write.
 */
#include "disk/disk.h"

namespace clanrank {

int Disk::write(const std::string& path, mode_t newmode, Content content, Method* method) {
  std::unique_ptr<Pending> pending;
  if (int e = prepare(path, newmode, std::move(content), &pending); e != 0) return e;
  if (method) *method = pending->method;
  return commit(*pending);
}

}  // namespace clanrank
