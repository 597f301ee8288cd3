#include "disk/probedisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "disk/fileio.h"
#include "disk/journal.h"

namespace clanrank {

namespace {

// What a file of `bytes` takes on a file system of `block`-byte blocks.
std::int64_t blocks(std::uint64_t bytes, std::uint64_t block) {
  if (block == 0) block = 4096;
  return static_cast<std::int64_t>((bytes + block - 1) / block * block);
}

class Predicted : public Pending {
 public:
  dev_t dev = 0;           // where the old content's room comes back
  std::int64_t freed = 0;  // at commit: the old file, or the journal
  dev_t jdev = 0;
  std::int64_t journal = 0;
};

}  // namespace

ProbeDisk::ProbeDisk(std::string datadir, Writer writer)
    : Disk(writer), datadir_(std::move(datadir)) {}

ProbeDisk::Room* ProbeDisk::room(const std::string& dir, dev_t* dev) {
  // A directory the run would make is on its parent's file system.
  const std::string there = made_.count(dir) ? dirof(dir) : dir;
  struct stat st;
  if (::stat(there.c_str(), &st) != 0) return nullptr;
  *dev = st.st_dev;
  if (auto known = free_.find(*dev); known != free_.end()) return &known->second;
  struct statvfs fs;
  if (::statvfs(there.c_str(), &fs) != 0) return nullptr;
  // Root may use the blocks kept back for it; nobody else may.
  const auto avail = writer_.root ? fs.f_bfree : fs.f_bavail;
  return &(free_[*dev] = Room{static_cast<std::int64_t>(avail * fs.f_frsize), fs.f_frsize});
}

int ProbeDisk::take(const std::string& dir, std::uint64_t bytes, dev_t* dev) {
  Room* left = room(dir, dev);
  if (left == nullptr) return 0;  // unknown: the run finds out
  const std::int64_t need = blocks(bytes, left->block);
  if (need > left->bytes) return ENOSPC;
  left->bytes -= need;
  return 0;
}

int ProbeDisk::prepare(const std::string& path, mode_t, Content content,
                       std::unique_ptr<Pending>* pending) {
  pending->reset();
  WriteFacts facts = inspectwrite(path, writer_);
  if (made_.count(dirof(facts.target)) && (facts.direrr == ENOENT || facts.resolveerr == ENOENT)) {
    facts.direrr = facts.resolveerr = 0;  // in a directory the run makes first
    facts.exists = false;
  }
  const WriteDecision decision = decidewrite(facts);
  if (decision.err != 0) return decision.err;
  auto p = std::make_unique<Predicted>();
  p->method = decision.method;
  const std::string dir = dirof(facts.target);
  if (decision.method != Method::inplace) {
    if (int e = take(dir, content.size(), &p->dev); e != 0) return e;
    if (facts.exists) p->freed = static_cast<std::int64_t>(facts.st.st_blocks) * 512;
    *pending = std::move(p);
    return 0;
  }
  if (!S_ISREG(facts.st.st_mode)) {
    *pending = std::move(p);
    return 0;
  }
  // The journal, in the data directory, and the target's growth.
  if (::faccessat(AT_FDCWD, datadir_.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  const std::uint64_t jsize = journalsize(facts.target, content.size());
  if (int e = take(datadir_, jsize, &p->jdev); e != 0) return e;
  p->journal = blocks(jsize, 4096);
  const auto old = static_cast<std::uint64_t>(facts.st.st_blocks) * 512;
  if (content.size() > old) {
    if (int e = take(dir, content.size() - old, &p->dev); e != 0) return e;
  }
  *pending = std::move(p);
  return 0;
}

int ProbeDisk::commit(Pending& pending) {
  auto& p = static_cast<Predicted&>(pending);
  if (p.freed != 0 && free_.count(p.dev)) free_[p.dev].bytes += p.freed;
  if (p.journal != 0 && free_.count(p.jdev)) free_[p.jdev].bytes += p.journal;
  return 0;
}

int ProbeDisk::makedir(const std::string& path, mode_t) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  if (::lstat(path.c_str(), &st) == 0) return ENOENT;  // a link to nothing: mkdir makes no target
  const std::string parent = dirof(path);
  if (::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  made_.insert(path);
  return 0;
}

int ProbeDisk::runcommand(const std::string&) {
  return -1;
}

void ProbeDisk::log(const std::string&) {}

}  // namespace clanrank
