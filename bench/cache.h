// Cold-cache runs: write back dirty data, then drop the kernel's page cache
// and its dentry and inode caches, so the next run reads the user base, every
// directory and every membership file from the disk again. That takes root
// and a writable /proc/sys/vm/drop_caches.
#pragma once

#include <string>

namespace bench {

// "" once the caches are dropped, otherwise why they could not be.
std::string dropcaches();

}  // namespace bench
