/*
 * Writes the journals of in-place writes and settles those left behind. A write goes through
 * writejournal and then commitjournal on the same descriptor. recoverjournals later takes the
 * names isrunfile accepts and hands each to recoverone, which has readjournal check the bytes and
 * then calls finish for a committed journal or undo for a pending one. Both reach the target
 * through opentarget, which insists on the recorded device and inode. A dry run asks foreseen
 * instead, which changes nothing.
 */
#include "disk/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/records.h"
#include "disk/fileio.h"

namespace clanrank {

namespace {

constexpr char kMagic[8] = {'C', 'L', 'A', 'N', 'J', 'R', 'N', 'L'};
// The state follows the 8 magic bytes and the 4-byte version.
constexpr std::size_t kStateAt = 12;
constexpr std::size_t kFixed = 52;  // up to the path
constexpr std::size_t kChunk = 256 * 1024;
constexpr int kOpenTarget = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The hash carries over between calls, so the same bytes give the same sum however they are split
// into pieces. Writer and reader must only feed them in the same order.
struct Fnv {
  std::uint64_t h = 14695981039346656037ull;
  void add(std::string_view bytes) {
    for (unsigned char c : bytes) {
      h ^= c;
      h *= 1099511628211ull;
    }
  }
};

// The offsets here and in readjournal must change together, along with kStateAt and kFixed.
std::string headbytes(const JournalHead& head) {
  std::string bytes(kFixed, '\0');
  auto* p = reinterpret_cast<unsigned char*>(bytes.data());
  std::memcpy(p, kMagic, sizeof kMagic);
  putle32(p + 8, 1);
  putle32(p + kStateAt, head.state);
  putle64(p + 16, head.dev);
  putle64(p + 24, head.ino);
  putle64(p + 32, head.oldsize);
  putle64(p + 40, head.newsize);
  putle32(p + 48, static_cast<std::uint32_t>(head.target.size()));
  return bytes + head.target;
}

// The checksum leaves the state out: it is the one field written twice.
void addhead(Fnv& sum, const std::string& head) {
  sum.add(std::string_view(head).substr(0, kStateAt));
  sum.add(std::string_view(head).substr(kStateAt + 4));
}

// Reads the journal at `fd`: its head, and true when it is whole and its
// checksum holds.
bool readjournal(Sys& sys, int fd, JournalHead* head) {
  struct stat st;
  unsigned char fixed[kFixed];
  if (sys.fstat(fd, &st) != 0 || readfull(sys, fd, fixed, sizeof fixed) != sizeof fixed)
    return false;
  if (std::memcmp(fixed, kMagic, sizeof kMagic) != 0 || getle32(fixed + 8) != 1) return false;
  head->state = getle32(fixed + kStateAt);
  head->dev = getle64(fixed + 16);
  head->ino = getle64(fixed + 24);
  head->oldsize = getle64(fixed + 32);
  head->newsize = getle64(fixed + 40);
  const std::uint32_t pathlen = getle32(fixed + 48);
  // The two bounds come first so that the sum in journalsize cannot wrap and a damaged length
  // cannot cause a huge allocation. The total must then match exactly: a journal cut short or with
  // extra bytes is damaged.
  if (pathlen > 4096 || head->newsize > static_cast<std::uint64_t>(st.st_size) ||
      journalsize(std::string(pathlen, 'x'), head->newsize) !=
          static_cast<std::uint64_t>(st.st_size))
    return false;
  head->target.assign(pathlen, '\0');
  if (readfull(sys, fd, head->target.data(), pathlen) != pathlen) return false;
  Fnv sum;
  // The head is encoded again from the decoded fields. Magic and version were checked above, so
  // this gives the bytes that were read.
  addhead(sum, headbytes(*head));
  std::string chunk(kChunk, '\0');
  for (std::uint64_t left = head->newsize; left > 0;) {
    std::size_t want = left < kChunk ? static_cast<std::size_t>(left) : kChunk;
    if (readfull(sys, fd, chunk.data(), want) != static_cast<ssize_t>(want)) return false;
    sum.add(std::string_view(chunk.data(), want));
    left -= want;
  }
  unsigned char tail[8];
  return readfull(sys, fd, tail, sizeof tail) == sizeof tail && getle64(tail) == sum.h;
}

// Whether the journal's target is still the file it was written for: 0;
// ENOENT when gone, ELOOP for a link, ESTALE when another file is there now.
// A real run asks again of what it opens.
int targetstate(Sys& sys, const JournalHead& head, struct stat* st) {
  // The link itself is examined, not what it points to, so a link put in the target's place is
  // noticed.
  if (sys.fstatat(AT_FDCWD, head.target.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(st->st_mode)) return ELOOP;
  if (st->st_dev != head.dev || st->st_ino != head.ino || !S_ISREG(st->st_mode)) return ESTALE;
  return 0;
}

// What a dry run foresees of recovering `kind`: the target's state, and
// whether the run could write it where it must (a frozen file it cannot).
int foreseen(Sys& sys, const JournalHead& head, Recovered::Kind kind) {
  struct stat st;
  if (int e = targetstate(sys, head, &st); e != 0) return e;
  // Finishing always writes, while undoing writes only when the target has grown past its old
  // size. An unwritable target that needs no cut is therefore no error.
  const bool writes =
      kind == Recovered::finished || static_cast<std::uint64_t>(st.st_size) > head.oldsize;
  if (writes && sys.faccessat(AT_FDCWD, head.target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

// The target, opened without following a link, when it is still the file
// the journal was written for; ESTALE when another file is there now.
int opentarget(Sys& sys, const JournalHead& head, int* fd) {
  *fd = -1;
  struct stat before;
  if (int e = targetstate(sys, head, &before); e != 0) return e;
  *fd = sys.openat(AT_FDCWD, head.target.c_str(), kOpenTarget, 0);
  if (*fd < 0) return errno;
  struct stat st;
  // The name may have come to mean another file between the check above and the open, so the
  // descriptor itself is compared before anything is written through it.
  int e = sys.fstat(*fd, &st) != 0 ? errno : 0;
  if (e == 0 && (st.st_dev != head.dev || st.st_ino != head.ino || !S_ISREG(st.st_mode)))
    e = ESTALE;
  if (e == 0) return 0;
  (void)sys.close(*fd);
  *fd = -1;
  return e;
}

// Steps 4 and 5 of a committed journal whose content starts at `at`.
int finish(Sys& sys, int jfd, const JournalHead& head, off_t at) {
  int fd = -1;
  if (int e = opentarget(sys, head, &fd); e != 0) return e;
  int e = 0;
  std::string chunk(kChunk, '\0');
  off_t out = 0;
  for (std::uint64_t left = head.newsize; e == 0 && left > 0;) {
    std::size_t want = left < kChunk ? static_cast<std::size_t>(left) : kChunk;
    // pread leaves the journal's offset alone, and `out` serves as the position in both files:
    // content byte `out` lies at `at + out` in the journal.
    ssize_t got = sys.pread(jfd, chunk.data(), want, at + out);
    if (got != static_cast<ssize_t>(want)) e = got < 0 ? errno : EIO;
    if (e == 0) e = writeall(sys, fd, std::string_view(chunk.data(), want), out);
    out += static_cast<off_t>(want);
    left -= want;
  }
  // A target that was longer keeps its old tail until this cut: going from 500 bytes to 300, bytes
  // 300 to 499 go here. The sync must follow, because the caller removes the journal once this
  // returns 0.
  if (e == 0 && sys.ftruncate(fd, static_cast<off_t>(head.newsize)) != 0) e = errno;
  if (e == 0 && sys.fsync(fd) != 0) e = errno;
  if (sys.close(fd) != 0 && e == 0) e = errno;
  return e;
}

// A pending journal's target may have grown by a reserved tail.
int undo(Sys& sys, const JournalHead& head) {
  int fd = -1;
  // A target that is gone or replaced has nothing left to cut, so that counts as success. A link
  // is still reported, as ELOOP.
  if (int e = opentarget(sys, head, &fd); e != 0) return e == ENOENT || e == ESTALE ? 0 : e;
  struct stat st;
  int e = 0;
  // With an old size of 500, a target of 800 bytes is cut to 500, and one of 500 or less is left
  // as it is.
  if (sys.fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > head.oldsize) {
    if (sys.ftruncate(fd, static_cast<off_t>(head.oldsize)) != 0 || sys.fsync(fd) != 0) e = errno;
  }
  (void)sys.close(fd);
  return e;
}

Recovered recoverone(Sys& sys, const std::string& path, uid_t uid, bool dryrun) {
  Recovered r;
  r.journal = path;
  int fd = sys.openat(AT_FDCWD, path.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  struct stat st;
  // A journal decides which file is overwritten, so it must be a regular file of this account with
  // a single name. Otherwise it is neither read nor removed.
  if (fd < 0 || sys.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != uid ||
      st.st_nlink != 1) {
    if (fd >= 0) (void)sys.close(fd);
    r.kind = Recovered::theirs;  // not this account's to touch
    return r;
  }
  JournalHead head;
  // When the check fails, the kind stays at its default, damaged, and the target stays empty. No
  // target is touched then, but the journal is still removed below.
  if (readjournal(sys, fd, &head)) {
    r.target = head.target;
    r.kind = head.state == kJournalCommitted ? Recovered::finished : Recovered::undone;
  }
  if (r.kind == Recovered::finished)
    r.err = dryrun ? foreseen(sys, head, r.kind)
                   : finish(sys, fd, head, static_cast<off_t>(kFixed + head.target.size()));
  if (r.kind == Recovered::undone) {
    r.err = dryrun ? foreseen(sys, head, r.kind) : undo(sys, head);
    if (r.err == ENOENT || r.err == ESTALE) r.err = 0;  // nothing of it to undo: undone
  }
  if (r.err == ESTALE || r.err == ENOENT || r.err == ELOOP) {
    r.kind = Recovered::dropped;  // its file is gone or another now: nothing to finish
    r.err = 0;
  }
  (void)sys.close(fd);
  // The journal goes only after its work succeeded. With an error it stays, so the next run can
  // try again.
  if (!dryrun && r.err == 0 && sys.unlinkat(AT_FDCWD, path.c_str(), 0) != 0) r.err = errno;
  return r;
}

}  // namespace

std::uint64_t journalsize(const std::string& target, std::uint64_t size) {
  // A target name of 10 bytes and a content of 1000 give 52 + 10 + 1000 + 8 = 1070 bytes.
  return kFixed + target.size() + size + 8;
}

// head.newsize must be the number of bytes `content` produces, or readjournal will take the
// journal for damaged. The sum is built while the content streams through, so the content is never
// held whole here.
int writejournal(Sys& sys, int fd, const JournalHead& head, const Content& content) {
  const std::string bytes = headbytes(head);
  Fnv sum;
  addhead(sum, bytes);
  int e = writeall(sys, fd, bytes);
  if (e == 0) e = produceinto(sys, fd, content, 0, [&](std::string_view piece) { sum.add(piece); });
  unsigned char tail[8];
  putle64(tail, sum.h);
  if (e == 0) e = writeall(sys, fd, std::string_view(reinterpret_cast<char*>(tail), 8));
  if (e == 0 && sys.fsync(fd) != 0) e = errno;
  return e;
}

// Call this only after writejournal has returned 0, so that the content is on disk before the mark
// that makes recovery use it. The checksum stays valid because it leaves the state out.
int commitjournal(Sys& sys, int fd) {
  unsigned char state[4];
  putle32(state, kJournalCommitted);
  const std::string_view bytes(reinterpret_cast<char*>(state), sizeof state);
  if (int e = writeall(sys, fd, bytes, static_cast<off_t>(kStateAt)); e != 0) return e;
  return sys.fsync(fd) == 0 ? 0 : errno;
}

std::vector<Recovered> recoverjournals(Sys& sys, const std::string& datadir, uid_t uid,
                                       bool dryrun) {
  std::vector<Recovered> found;
  // The names are all collected before the first journal is handled, so removing journals cannot
  // disturb the directory read.
  for (const std::string& name : listnames(sys, datadir)) {
    if (!isrunfile(name, ".journal")) continue;
    Recovered r = recoverone(sys, datadir + "/" + name, uid, dryrun);
    if (r.kind != Recovered::theirs) found.push_back(std::move(r));
  }
  // Without this sync a crash could bring a removed journal back, and its content might then be
  // applied again.
  if (!dryrun && !found.empty()) syncdir(sys, datadir);
  return found;
}

std::string randomname(Sys& sys, const char* ending) {
  unsigned char bytes[8];
  // When the kernel does not deliver all 8 bytes, the clock and the process id are mixed instead.
  // The name keeps the same form, so isrunfile accepts it too.
  if (sys.getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::uint64_t now = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ (::getpid() << 20));
    putle64(bytes, now * 0x9e3779b97f4a7c15ull);
  }
  std::string name = ".clanrank-";
  for (unsigned char b : bytes) {
    name += "0123456789abcdef"[b >> 4];
    name += "0123456789abcdef"[b & 15];
  }
  return name + ending;
}

bool isrunfile(const std::string& name, const char* ending) {
  const std::string_view prefix = ".clanrank-";
  const std::size_t endlen = std::strlen(ending);
  // The length is checked first, so the comparisons and the digit loop stay inside the name. For
  // ".journal" it must be 10 + 16 + 8 = 34 characters.
  if (name.size() != prefix.size() + 16 + endlen || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(prefix.size() + 16, endlen, ending) != 0)
    return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + 16; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace clanrank
