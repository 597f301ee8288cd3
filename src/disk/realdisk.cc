#include "disk/realdisk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "run/shell.h"
#include "disk/fileio.h"
#include "disk/journal.h"

namespace clanrank {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// The disk's own write call, which a test may fail.
ssize_t diskwrite(void* disk, int fd, const void* buf, std::size_t len) {
  return static_cast<RealDisk*>(disk)->syswrite(fd, buf, len);
}

// Produces `content` into `fd` from its current offset, buffered; with
// `from`, only the bytes at or after that offset of the content.
int produceinto(RealDisk& disk, int fd, const Content& content, std::size_t from = 0) {
  std::string buf;
  std::size_t at = 0;
  int e = 0;
  auto flush = [&] {
    if (e == 0) e = writeall(fd, buf, diskwrite, &disk);
    buf.clear();
    return e == 0;
  };
  bool done = content.produce([&](std::string_view piece) {
    std::size_t skip = at < from ? std::min(from - at, piece.size()) : 0;
    at += piece.size();
    for (piece.remove_prefix(skip); !piece.empty();) {
      const std::size_t take = std::min(piece.size(), kBufferSize - buf.size());
      buf.append(piece.substr(0, take));
      piece.remove_prefix(take);
      if (buf.size() == kBufferSize && !flush()) return false;
    }
    return true;
  });
  if (e == 0 && !done) e = EIO;
  if (e == 0) flush();
  return e;
}

class Replacement : public Pending {
 public:
  ~Replacement() override {
    if (!temp.empty()) (void)::unlink(temp.c_str());
    if (lockfd >= 0) (void)::close(lockfd);
  }
  std::string target;
  std::string temp;  // set while the temporary file exists
  int lockfd = -1;   // its lock, held until the rename
};

class InPlace : public Pending {
 public:
  ~InPlace() override {
    if (!journal.empty()) {
      // Abandoned before its commit: the reserved tail goes, then the journal
      // (which stays for the next run to undo when the tail could not go).
      if (!grown || (::ftruncate(fd, oldsize) == 0 && ::fsync(fd) == 0))
        (void)::unlink(journal.c_str());
    }
    if (fd >= 0) (void)::close(fd);
    if (jfd >= 0) (void)::close(jfd);
  }
  std::string target;
  Content content;
  int fd = -1;   // the target, open for writing
  int jfd = -1;  // its journal
  std::string journal;
  bool regular = true;
  bool grown = false;  // its tail was written to reserve room
  off_t oldsize = 0;
};

}  // namespace

RealDisk::RealDisk(std::string datadir, Writer writer)
    : Disk(writer), datadir_(std::move(datadir)) {}

ssize_t RealDisk::syswrite(int fd, const void* buf, std::size_t len) {
  return ::write(fd, buf, len);
}
int RealDisk::sysfsync(int fd) {
  return ::fsync(fd);
}
int RealDisk::sysrename(const char* from, const char* to) {
  return ::rename(from, to);
}
int RealDisk::sysftruncate(int fd, off_t len) {
  return ::ftruncate(fd, len);
}
int RealDisk::sysfallocate(int fd, off_t len) {
  int r;
  while ((r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, len)) != 0 && errno == EINTR) {
  }
  return r;
}

int RealDisk::prepare(const std::string& path, mode_t newmode, Content content,
                      std::unique_ptr<Pending>* pending) {
  pending->reset();
  const WriteFacts facts = inspectwrite(path, writer_);
  const WriteDecision decision = decidewrite(facts);
  if (decision.err != 0) return decision.err;
  if (decision.method == Method::inplace) return prepareinplace(facts, std::move(content), pending);
  return preparereplacement(facts, newmode, std::move(content), pending);
}

void RealDisk::clearleftovers(const std::string& dir) {
  if (!cleared_.insert(dir).second) return;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;  // a directory that cannot be listed keeps them
  while (const dirent* entry = ::readdir(d)) {
    if (!isrunfile(entry->d_name, ".tmp")) continue;
    int fd = ::openat(::dirfd(d), entry->d_name,
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    // Only the run's own, and only when no run holds it.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == writer_.uid &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      (void)::unlinkat(::dirfd(d), entry->d_name, 0);
    (void)::close(fd);
  }
  (void)::closedir(d);
}

int RealDisk::preparereplacement(const WriteFacts& facts, mode_t newmode, Content content,
                                 std::unique_ptr<Pending>* pending) {
  const std::string dir = dirof(facts.target);
  clearleftovers(dir);
  auto r = std::make_unique<Replacement>();
  r->method = facts.exists ? Method::replace : Method::create;
  r->target = facts.target;
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 8; ++tries) {
    r->temp = dir + "/" + randomname(".tmp");
    fd = ::open(r->temp.c_str(), flags, facts.exists ? 0600 : newmode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    int e = errno;
    r->temp.clear();
    return e;
  }
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  r->lockfd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  int e = 0;
  if (facts.exists) {
    struct stat made;
    if (::fstat(fd, &made) == 0 &&
        (made.st_uid != facts.st.st_uid || made.st_gid != facts.st.st_gid))
      (void)::fchown(fd, facts.st.st_uid, facts.st.st_gid);
    if (::fchmod(fd, facts.st.st_mode & 07777) != 0 || ::fstat(fd, &made) != 0 ||
        made.st_uid != facts.st.st_uid || made.st_gid != facts.st.st_gid)
      e = EPERM;
  }
  if (e == 0) e = produceinto(*this, fd, content);
  if (e == 0 && sysfsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0) return e;
  *pending = std::move(r);
  return 0;
}

int RealDisk::prepareinplace(const WriteFacts& facts, Content content,
                             std::unique_ptr<Pending>* pending) {
  auto w = std::make_unique<InPlace>();
  w->method = Method::inplace;
  w->target = facts.target;
  w->content = std::move(content);
  w->fd = ::open(facts.target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (w->fd < 0) return errno;
  struct stat st;
  if (::fstat(w->fd, &st) != 0) return errno;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return ENXIO;
  if (int e = clearnonblocking(w->fd); e != 0) return e;
  w->regular = S_ISREG(st.st_mode);
  if (!w->regular) {  // a device: nothing to tear, nothing to reserve
    *pending = std::move(w);
    return 0;
  }
  w->oldsize = st.st_size;
  w->journal = datadir_ + "/" + randomname(".journal");
  w->jfd = ::open(w->journal.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (w->jfd < 0) {
    int e = errno;
    w->journal.clear();
    return e;
  }
  JournalHead head{kJournalPending,
                   static_cast<std::uint64_t>(st.st_dev),
                   static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size),
                   w->content.size(),
                   facts.target};
  if (int e = writejournal(w->jfd, head, w->content, diskwrite, this); e != 0) return e;
  syncdir(datadir_);
  const auto newsize = static_cast<off_t>(w->content.size());
  if (newsize > 0 && sysfallocate(w->fd, newsize) != 0) {
    if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    // No fallocate here: room is taken by writing the new tail past the old end.
    if (newsize > w->oldsize) {
      w->grown = true;
      if (::lseek(w->fd, w->oldsize, SEEK_SET) < 0) return errno;
      if (int e = produceinto(*this, w->fd, w->content, static_cast<std::size_t>(w->oldsize));
          e != 0)
        return e;
      if (sysfsync(w->fd) != 0) return errno;
    }
  }
  *pending = std::move(w);
  return 0;
}

int RealDisk::commit(Pending& pending) {
  if (auto* r = dynamic_cast<Replacement*>(&pending)) {
    if (sysrename(r->temp.c_str(), r->target.c_str()) != 0) return errno;
    r->temp.clear();
    syncdir(dirof(r->target));
    return 0;
  }
  auto& w = static_cast<InPlace&>(pending);
  if (w.fd < 0) return EBADF;
  if (w.regular) {
    if (int e = commitjournal(w.jfd); e != 0) return e;
  }
  int e = ::lseek(w.fd, 0, SEEK_SET) < 0 && w.regular ? errno : 0;
  if (e == 0) e = produceinto(*this, w.fd, w.content);
  if (e == 0 && w.regular && sysftruncate(w.fd, static_cast<off_t>(w.content.size())) != 0)
    e = errno;
  if (e == 0 && w.regular && sysfsync(w.fd) != 0) e = errno;
  // A failure from here on leaves the journal committed: the next run
  // finishes the write.
  if (e != 0) {
    (void)::close(w.jfd);
    w.jfd = -1;
    w.journal.clear();
    return e;
  }
  int fd = w.fd;
  w.fd = -1;
  if (::close(fd) != 0) e = errno;
  if (w.regular) {
    (void)::close(w.jfd);
    w.jfd = -1;
    (void)::unlink(w.journal.c_str());
    w.journal.clear();
    syncdir(datadir_);
  }
  return e;
}

int RealDisk::makedir(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) {
    syncdir(dirof(path));  // the new entry lasts as the files made in it do
    return 0;
  }
  if (errno != EEXIST) return errno;
  // A file, or a link to nothing, stands there: no directory to write in.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int RealDisk::runcommand(const std::string& command) {
  return runshell(command);
}

void RealDisk::log(const std::string& line) {
  ::openlog("clanrank", LOG_PID, LOG_USER);
  ::syslog(LOG_INFO, "%s", line.c_str());
  ::closelog();
}

}  // namespace clanrank
