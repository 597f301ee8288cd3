#include "disk/probedisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>

#include "disk/fileio.h"
#include "disk/journal.h"

namespace clanrank {

namespace {

// What a file of `bytes` takes on a file system of `block`-byte blocks.
std::int64_t blocks(std::uint64_t bytes, std::uint64_t block) {
  if (block == 0) block = 4096;
  return static_cast<std::int64_t>((bytes + block - 1) / block * block);
}

constexpr decltype(statfs::f_type) kExt4Magic = 0xEF53;

// The blocks ext4 keeps back from every account, root included, for its
// own needs; statfs counts them free. The file system says how many in
// /sys; where it cannot be read, ext4's default: 2% of the blocks, at most
// 4096.
std::uint64_t ext4keptblocks(dev_t dev, const struct statfs& fs) {
  const std::string link =
      "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  char target[4096];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n > 0) {
    const std::string_view name = std::string_view(target, static_cast<std::size_t>(n));
    const std::string file = "/sys/fs/ext4/" +
                             std::string(name.substr(name.find_last_of('/') + 1)) +
                             "/reserved_clusters";
    std::string text;
    if (readinput(file, 4096, &text) == 0) {
      std::uint64_t kept = 0;
      const char* end = text.data() + text.size();
      if (std::from_chars(text.data(), end, kept).ec == std::errc{}) return kept;
    }
  }
  return std::min<std::uint64_t>(fs.f_blocks / 50, 4096);
}

class Predicted : public Pending {
 public:
  dev_t dev = 0;           // where the old content's room comes back
  std::int64_t freed = 0;  // at commit: the old file, or the journal
  dev_t jdev = 0;
  std::int64_t journal = 0;
};

}  // namespace

WriteFacts ProbeDisk::foreseen(const std::string& path) {
  WriteFacts f = facts(path);
  const bool inmade = made_.count(dirof(f.resolveerr == 0 ? f.target : path)) != 0;
  if (inmade && (f.direrr == ENOENT || f.resolveerr == ENOENT)) {
    f = WriteFacts{};  // a new file in a directory the run makes first
    f.target = path;
  }
  return f;
}

ProbeDisk::Room* ProbeDisk::room(const std::string& dir, dev_t* dev) {
  // A directory the run would make is on its parent's file system.
  const std::string there = made_.count(dir) ? dirof(dir) : dir;
  struct stat st;
  if (::stat(there.c_str(), &st) != 0) return nullptr;
  *dev = st.st_dev;
  if (auto known = free_.find(*dev); known != free_.end()) return &known->second;
  struct statfs fs;
  if (::statfs(there.c_str(), &fs) != 0) return nullptr;
  // Root may use the blocks kept back for it; nobody else may. Those ext4
  // keeps for itself are free to neither.
  std::uint64_t avail = writer_.root ? fs.f_bfree : fs.f_bavail;
  if (writer_.root && fs.f_type == kExt4Magic) avail -= std::min(avail, ext4keptblocks(*dev, fs));
  const auto block = static_cast<std::uint64_t>(fs.f_frsize);
  return &(free_[*dev] = Room{static_cast<std::int64_t>(avail * block), block});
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
                       std::unique_ptr<Pending>* pending, bool* refused) {
  pending->reset();
  const WriteFacts f = foreseen(path);
  const WriteDecision decision = decidewrite(f);
  if (refused) *refused = decision.err != 0;
  if (decision.err != 0) return decision.err;
  auto p = std::make_unique<Predicted>();
  p->method = decision.method;
  const std::string dir = dirof(f.target);
  if (decision.method != Method::inplace) {
    if (int e = take(dir, content.size(), &p->dev); e != 0) return e;
    if (f.exists) p->freed = static_cast<std::int64_t>(f.st.st_blocks) * 512;
    *pending = std::move(p);
    return 0;
  }
  if (!S_ISREG(f.st.st_mode)) {
    *pending = std::move(p);
    return 0;
  }
  // The journal, in the data directory, and the target's growth.
  const std::uint64_t jsize = journalsize(f.target, content.size());
  if (int e = take(datadir_, jsize, &p->jdev); e != 0) return e;
  p->journal = blocks(jsize, free_.count(p->jdev) ? free_[p->jdev].block : 4096);
  const auto old = static_cast<std::uint64_t>(f.st.st_blocks) * 512;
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

int ProbeDisk::makedir(const std::string& path, mode_t, bool* made) {
  const DirDecision decision = decidemakedir(sys_, path);
  if (made) *made = decision.make;
  if (decision.err == 0 && decision.make) made_.insert(path);
  return decision.err;
}

}  // namespace clanrank
