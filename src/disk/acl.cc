#include "disk/acl.h"

#include <cerrno>
#include <string>

namespace clanrank {

namespace {
// The list as the kernel stores it: a 4-byte version, then 8 bytes an entry.
constexpr long kHeader = 4;
constexpr long kEntry = 8;
constexpr long kBaseEntries = 3;
}  // namespace

bool hasextendedacl(Sys& sys, const std::string& path, AclKind kind) {
  const char* name =
      kind == AclKind::access ? "system.posix_acl_access" : "system.posix_acl_default";
  const ssize_t size = sys.lgetxattr(path.c_str(), name, nullptr, 0);
  if (size < 0) return errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP;
  return (size - kHeader) / kEntry > kBaseEntries;
}

}  // namespace clanrank
