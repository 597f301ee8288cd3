#include "disk/disk.h"

namespace clanrank {

int Disk::decide(const std::string& path, Method* method) const {
  const WriteDecision decision = decidewrite(inspectwrite(path, writer_));
  *method = decision.method;
  return decision.err;
}

int Disk::write(const std::string& path, mode_t newmode, Content content, Method* method) {
  std::unique_ptr<Pending> pending;
  if (int e = prepare(path, newmode, std::move(content), &pending); e != 0) return e;
  if (method) *method = pending->method;
  return commit(*pending);
}

Content Content::text(std::string bytes) {
  const std::size_t size = bytes.size();
  return Content(size, [bytes = std::move(bytes)](const Put& put) { return put(bytes); });
}

}  // namespace clanrank
