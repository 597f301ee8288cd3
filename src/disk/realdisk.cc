/*
 * Writes files in two steps: prepare does whatever can fail early (making files, reserving room,
 * syncing) and hands back a Pending, and commit makes the new content the target's. The Pending
 * owns the descriptors and the names of the files made for the write, and its destructor undoes a
 * write that was never committed. A name is therefore cleared as soon as its file is gone or must
 * stay, and that clearing is what steers the cleanup on each early return.
 */
#include "disk/realdisk.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "disk/fileio.h"
#include "disk/journal.h"

namespace clanrank {

namespace {

// Holds a finished temporary file until commit renames it; destroyed before that, it removes the
// file.
class Replacement : public Pending {
 public:
  explicit Replacement(Sys& sys) : sys_(sys) {}
  ~Replacement() override {
    if (!temp.empty()) (void)sys_.unlinkat(AT_FDCWD, temp.c_str(), 0);
    if (lockfd >= 0) (void)sys_.close(lockfd);
  }
  std::string target;
  std::string temp;  // set while the temporary file exists
  int lockfd = -1;   // its lock, held until the rename

 private:
  Sys& sys_;
};

// Holds an open target and its journal between prepare and commit. A journal name still set at
// destruction means the write did not go through, so the target is put back to its old size.
class InPlace : public Pending {
 public:
  explicit InPlace(Sys& sys) : sys_(sys) {}
  ~InPlace() override {
    if (!journal.empty()) {
      // Abandoned before its commit: the reserved tail goes, then the journal
      // (which stays for the next run to undo when the tail could not go).
      if (!grown || (sys_.ftruncate(fd, oldsize) == 0 && sys_.fsync(fd) == 0))
        (void)sys_.unlinkat(AT_FDCWD, journal.c_str(), 0);
    }
    if (fd >= 0) (void)sys_.close(fd);
    if (jfd >= 0) (void)sys_.close(jfd);
  }
  std::string target;
  Content content;
  int fd = -1;   // the target, open for writing
  int jfd = -1;  // its journal
  std::string journal;
  bool regular = true;
  bool grown = false;  // its tail was written to reserve room
  off_t oldsize = 0;

 private:
  Sys& sys_;
};

// The bits to take away, used inverted: a mode of 0664 becomes 0644.
constexpr mode_t kNoSharedWrite = S_IWGRP | S_IWOTH;

}  // namespace

int RealDisk::prepare(const std::string& path, mode_t newmode, Content content,
                      std::unique_ptr<Pending>* pending, bool* refused) {
  pending->reset();
  const WriteFacts f = facts(path);
  const WriteDecision decision = decidewrite(f);
  // Set only by the rule's own answer; a later failure, such as a full disk, returns an error with
  // this still false.
  if (refused) *refused = decision.err != 0;
  if (decision.err != 0) return decision.err;
  if (decision.method == Method::inplace) return prepareinplace(f, std::move(content), pending);
  return preparereplacement(f, newmode, std::move(content), pending);
}

void RealDisk::clearleftovers(const std::string& dir) {
  // Each directory is swept once in this object's life, before its first temporary file is made
  // there.
  if (!cleared_.insert(dir).second) return;
  for (const std::string& name : listnames(sys_, dir)) {
    if (!isrunfile(name, ".tmp")) continue;
    const std::string path = dir + "/" + name;
    // Reading is enough to take a lock, and O_NONBLOCK keeps a FIFO of that name from hanging the
    // run.
    int fd = sys_.openat(AT_FDCWD, path.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) continue;
    struct stat st;
    // Only the run's own, and only when no run holds it.
    if (sys_.fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == writer_.uid &&
        sys_.flock(fd, LOCK_EX | LOCK_NB) == 0)
      (void)sys_.unlinkat(AT_FDCWD, path.c_str(), 0);
    (void)sys_.close(fd);
  }
}

// Tries up to eight random names, going on only when a name is taken. On failure the name is
// cleared, or the caller's cleanup would remove a file that belongs to someone else.
int RealDisk::maketemporary(const WriteFacts& facts, mode_t newmode, std::string* temp, int* fd) {
  const std::string dir = dirof(facts.target);
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  *fd = -1;
  for (int tries = 0; *fd < 0 && tries < 8; ++tries) {
    *temp = dir + "/" + randomname(sys_, ".tmp");
    *fd = sys_.openat(AT_FDCWD, temp->c_str(), flags, facts.exists ? 0600 : newmode);
    if (*fd < 0 && errno != EEXIST) break;
  }
  if (*fd >= 0) return 0;
  temp->clear();
  return errno;
}

// The old file's owner, group and mode for its replacement; a new file of a
// root run without group or other write.
int RealDisk::matchowner(const WriteFacts& facts, int fd) {
  struct stat made;
  if (sys_.fstat(fd, &made) != 0) return errno;
  if (!facts.exists) {
    const mode_t mode = made.st_mode & 07777;
    if (writer_.root && (mode & kNoSharedWrite) && sys_.fchmod(fd, mode & ~kNoSharedWrite) != 0)
      return errno;
    return 0;
  }
  // Ownership goes first, because a change of owner can clear the set-user-ID and set-group-ID
  // bits, which the fchmod below then restores.
  if ((made.st_uid != facts.st.st_uid || made.st_gid != facts.st.st_gid) &&
      sys_.fchown(fd, facts.st.st_uid, facts.st.st_gid) != 0)
    return errno;
  return sys_.fchmod(fd, facts.st.st_mode & 07777) == 0 ? 0 : errno;
}

int RealDisk::preparereplacement(const WriteFacts& facts, mode_t newmode, Content content,
                                 std::unique_ptr<Pending>* pending) {
  clearleftovers(dirof(facts.target));
  auto r = std::make_unique<Replacement>(sys_);
  r->method = facts.exists ? Method::replace : Method::create;
  r->target = facts.target;
  int fd = -1;
  if (int e = maketemporary(facts, newmode, &r->temp, &fd); e != 0) return e;
  (void)sys_.flock(fd, LOCK_EX | LOCK_NB);
  // The duplicate shares the open file description and so its lock, which lasts after fd is closed
  // below. Closing fd here lets a late write error show before the rename.
  r->lockfd = sys_.fcntl(fd, F_DUPFD_CLOEXEC, 0);
  int e = matchowner(facts, fd);
  if (e == 0) e = produceinto(sys_, fd, content);
  // The data must be on disk before the rename, or a crash could leave the target's name on an
  // empty or partial file.
  if (e == 0 && sys_.fsync(fd) != 0) e = errno;
  if (sys_.close(fd) != 0 && e == 0) e = errno;
  if (e != 0) return e;
  *pending = std::move(r);
  return 0;
}

// Order matters: the journal is written and its directory synced before the target is touched, and
// room is reserved before commit, so that a full disk shows up here while the old content is still
// whole.
int RealDisk::prepareinplace(const WriteFacts& facts, Content content,
                             std::unique_ptr<Pending>* pending) {
  auto w = std::make_unique<InPlace>(sys_);
  w->method = Method::inplace;
  w->target = facts.target;
  w->content = std::move(content);
  w->fd =
      sys_.openat(AT_FDCWD, facts.target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (w->fd < 0) return errno;
  struct stat st;
  if (sys_.fstat(w->fd, &st) != 0) return errno;
  // What was decided on may have been swapped since: the same rule again.
  if (int e = refusedkind(st.st_mode, Devices::refused); e != 0) return e;
  // Non-blocking mode was wanted only for the open, which must not wait on a FIFO put in the
  // target's place.
  if (int e = clearnonblocking(sys_, w->fd); e != 0) return e;
  w->regular = S_ISREG(st.st_mode);
  if (!w->regular) {  // a block device: nothing to tear, nothing to reserve
    *pending = std::move(w);
    return 0;
  }
  w->oldsize = st.st_size;
  w->journal = datadir_ + "/" + randomname(sys_, ".journal");
  w->jfd = sys_.openat(AT_FDCWD, w->journal.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (w->jfd < 0) {
    int e = errno;
    // No journal was made under this name, so the destructor must not unlink it.
    w->journal.clear();
    return e;
  }
  // Device, inode and old size are those of the descriptor just opened, not of the facts gathered
  // earlier.
  JournalHead head{kJournalPending,
                   static_cast<std::uint64_t>(st.st_dev),
                   static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size),
                   w->content.size(),
                   facts.target};
  if (int e = writejournal(sys_, w->jfd, head, w->content); e != 0) return e;
  syncdir(sys_, datadir_);
  const auto newsize = static_cast<off_t>(w->content.size());
  int reserved = 0;
  // Takes blocks without changing the size readers see. Empty content skips the call, as fallocate
  // rejects a length of zero.
  while (newsize > 0 && (reserved = sys_.fallocate(w->fd, FALLOC_FL_KEEP_SIZE, newsize)) != 0 &&
         errno == EINTR) {
  }
  if (reserved != 0) {
    if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    // No fallocate here: room is taken by writing the new tail past the old end.
    if (newsize > w->oldsize) {
      // Set before the first byte, so that a tail written only in part is cut off too. Going from
      // 1000 to 1500 bytes, writing starts at 1000 and an abandoned write truncates back to 1000.
      w->grown = true;
      if (sys_.lseek(w->fd, w->oldsize, SEEK_SET) < 0) return errno;
      if (int e = produceinto(sys_, w->fd, w->content, static_cast<std::size_t>(w->oldsize));
          e != 0)
        return e;
      if (sys_.fsync(w->fd) != 0) return errno;
    }
  }
  *pending = std::move(w);
  return 0;
}

// Takes only a Pending that this class's prepare made: whatever is not a Replacement is cast to
// InPlace unchecked.
int RealDisk::commit(Pending& pending) {
  if (auto* r = dynamic_cast<Replacement*>(&pending)) {
    if (sys_.rename(r->temp.c_str(), r->target.c_str()) != 0) return errno;
    // The temporary name no longer exists; after a failed rename it stays set, and the destructor
    // removes the file.
    r->temp.clear();
    syncdir(sys_, dirof(r->target));
    return 0;
  }
  auto& w = static_cast<InPlace&>(pending);
  if (w.fd < 0) return EBADF;
  if (w.regular) {
    // Must succeed before the first byte of the target changes, since from then on the journal is
    // what can complete a broken write.
    if (int e = commitjournal(sys_, w.jfd); e != 0) return e;
  }
  int e = w.regular && sys_.lseek(w.fd, 0, SEEK_SET) < 0 ? errno : 0;
  if (e == 0) e = produceinto(sys_, w.fd, w.content);
  // Cuts the old tail when the content shrinks: 1500 bytes rewritten with 1000 would otherwise
  // keep the last 500.
  if (e == 0 && w.regular && sys_.ftruncate(w.fd, static_cast<off_t>(w.content.size())) != 0)
    e = errno;
  if (e == 0 && w.regular && sys_.fsync(w.fd) != 0) e = errno;
  // A failure from here on leaves the journal committed: the next run
  // finishes the write.
  if (e != 0) {
    (void)sys_.close(w.jfd);
    w.jfd = -1;
    // With the name cleared, the destructor neither truncates the target nor removes the journal.
    w.journal.clear();
    return e;
  }
  int fd = w.fd;
  // Cleared first, so the destructor does not close the descriptor again.
  w.fd = -1;
  if (sys_.close(fd) != 0) e = errno;
  // The target is synced by now, so the journal can go even when close reported an error.
  if (w.regular) {
    (void)sys_.close(w.jfd);
    w.jfd = -1;
    (void)sys_.unlinkat(AT_FDCWD, w.journal.c_str(), 0);
    w.journal.clear();
    syncdir(sys_, datadir_);
  }
  return e;
}

int RealDisk::makedir(const std::string& path, mode_t mode, bool* made) {
  const DirDecision decision = decidemakedir(sys_, path);
  // Tells that the directory was missing, and is set before mkdir runs, so it counts only together
  // with a return of 0.
  if (made) *made = decision.make;
  if (decision.err != 0 || !decision.make) return decision.err;
  if (sys_.mkdir(path.c_str(), mode) != 0) return errno;
  syncdir(sys_, dirof(path));  // the new entry lasts as the files made in it do
  return 0;
}

}  // namespace clanrank
