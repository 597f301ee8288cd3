#include "disk/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "disk/fileio.h"
#include "common/records.h"

namespace clanrank {

namespace {

constexpr char kMagic[8] = {'C', 'L', 'A', 'N', 'J', 'R', 'N', 'L'};
constexpr std::size_t kStateAt = 12;
constexpr std::size_t kFixed = 52;  // up to the path
constexpr std::size_t kChunk = 256 * 1024;

struct Fnv {
  std::uint64_t h = 14695981039346656037ull;
  void add(std::string_view bytes) {
    for (unsigned char c : bytes) {
      h ^= c;
      h *= 1099511628211ull;
    }
  }
};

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
bool readjournal(int fd, JournalHead* head) {
  struct stat st;
  unsigned char fixed[kFixed];
  if (::fstat(fd, &st) != 0 || readfull(fd, fixed, sizeof fixed) != sizeof fixed) return false;
  if (std::memcmp(fixed, kMagic, sizeof kMagic) != 0 || getle32(fixed + 8) != 1) return false;
  head->state = getle32(fixed + kStateAt);
  head->dev = getle64(fixed + 16);
  head->ino = getle64(fixed + 24);
  head->oldsize = getle64(fixed + 32);
  head->newsize = getle64(fixed + 40);
  const std::uint32_t pathlen = getle32(fixed + 48);
  if (pathlen > 4096 || head->newsize > static_cast<std::uint64_t>(st.st_size) ||
      journalsize(std::string(pathlen, 'x'), head->newsize) !=
          static_cast<std::uint64_t>(st.st_size))
    return false;
  head->target.assign(pathlen, '\0');
  if (readfull(fd, head->target.data(), pathlen) != pathlen) return false;
  Fnv sum;
  addhead(sum, headbytes(*head));
  std::string chunk(kChunk, '\0');
  for (std::uint64_t left = head->newsize; left > 0;) {
    std::size_t want = left < kChunk ? static_cast<std::size_t>(left) : kChunk;
    if (readfull(fd, chunk.data(), want) != static_cast<ssize_t>(want)) return false;
    sum.add(std::string_view(chunk.data(), want));
    left -= want;
  }
  unsigned char tail[8];
  return readfull(fd, tail, sizeof tail) == sizeof tail && getle64(tail) == sum.h;
}

// Steps 4 and 5 of a committed journal whose content starts at `at`.
int finish(int jfd, const JournalHead& head, off_t at) {
  int fd = ::open(head.target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  int e = 0;
  if (::fstat(fd, &st) != 0) e = errno;
  if (e == 0 && (st.st_dev != head.dev || st.st_ino != head.ino || !S_ISREG(st.st_mode)))
    e = ESTALE;
  std::string chunk(kChunk, '\0');
  off_t out = 0;
  for (std::uint64_t left = head.newsize; e == 0 && left > 0;) {
    std::size_t want = left < kChunk ? static_cast<std::size_t>(left) : kChunk;
    ssize_t got = ::pread(jfd, chunk.data(), want, at + out);
    if (got != static_cast<ssize_t>(want)) e = got < 0 ? errno : EIO;
    for (std::size_t done = 0; e == 0 && done < want;) {
      ssize_t n = ::pwrite(fd, chunk.data() + done, want - done, out + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) e = n < 0 ? errno : ENOSPC;
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    out += static_cast<off_t>(want);
    left -= want;
  }
  if (e == 0 && ::ftruncate(fd, static_cast<off_t>(head.newsize)) != 0) e = errno;
  if (e == 0 && ::fsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  return e;
}

// A pending journal's target may have grown by a reserved tail.
int undo(const JournalHead& head) {
  int fd = ::open(head.target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  struct stat st;
  int e = 0;
  if (::fstat(fd, &st) == 0 && st.st_dev == head.dev && st.st_ino == head.ino &&
      S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > head.oldsize) {
    if (::ftruncate(fd, static_cast<off_t>(head.oldsize)) != 0 || ::fsync(fd) != 0) e = errno;
  }
  (void)::close(fd);
  return e;
}

Recovered recoverone(const std::string& path, uid_t uid, bool dryrun) {
  Recovered r;
  r.journal = path;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != uid ||
      st.st_nlink != 1) {
    if (fd >= 0) (void)::close(fd);
    r.err = EPERM;  // not this account's to touch
    return r;
  }
  JournalHead head;
  const bool whole = readjournal(fd, &head);
  r.target = head.target;
  if (whole) r.kind = head.state == kJournalCommitted ? Recovered::finished : Recovered::undone;
  if (!dryrun && r.kind == Recovered::finished)
    r.err = finish(fd, head, static_cast<off_t>(kFixed + head.target.size()));
  if (!dryrun && r.kind == Recovered::undone) r.err = undo(head);
  if (r.err == ESTALE || r.err == ENOENT || r.err == ELOOP) {
    r.kind = Recovered::dropped;  // its file is gone or another now: nothing to finish
    r.err = 0;
  }
  (void)::close(fd);
  if (!dryrun && r.err == 0 && ::unlink(path.c_str()) != 0) r.err = errno;
  return r;
}

}  // namespace

std::uint64_t journalsize(const std::string& target, std::uint64_t size) {
  return kFixed + target.size() + size + 8;
}

int writejournal(int fd, const JournalHead& head, const Content& content, WriteCall write,
                 void* ctx) {
  const std::string bytes = headbytes(head);
  Fnv sum;
  addhead(sum, bytes);
  int e = writeall(fd, bytes, write, ctx);
  std::string buf;
  auto flush = [&] {
    if (e == 0) e = writeall(fd, buf, write, ctx);
    buf.clear();
    return e == 0;
  };
  bool produced = e == 0 && content.produce([&](std::string_view piece) {
    sum.add(piece);
    buf.append(piece);
    return buf.size() < kChunk || flush();
  });
  if (e == 0 && !produced) e = EIO;
  if (e == 0) flush();
  unsigned char tail[8];
  putle64(tail, sum.h);
  if (e == 0) e = writeall(fd, std::string_view(reinterpret_cast<char*>(tail), 8), write, ctx);
  if (e == 0 && ::fsync(fd) != 0) e = errno;
  return e;
}

int commitjournal(int fd) {
  unsigned char state[4];
  putle32(state, kJournalCommitted);
  if (::pwrite(fd, state, sizeof state, kStateAt) != sizeof state) return errno ? errno : EIO;
  return ::fsync(fd) == 0 ? 0 : errno;
}

std::vector<Recovered> recoverjournals(const std::string& datadir, uid_t uid, bool dryrun) {
  std::vector<Recovered> found;
  DIR* dir = ::opendir(datadir.c_str());
  if (dir == nullptr) return found;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir))
    if (isrunfile(entry->d_name, ".journal")) names.emplace_back(entry->d_name);
  (void)::closedir(dir);
  for (const std::string& name : names) {
    Recovered r = recoverone(datadir + "/" + name, uid, dryrun);
    if (r.err != EPERM) found.push_back(std::move(r));
  }
  if (!dryrun && !found.empty()) {
    syncdir(datadir);
  }
  return found;
}

std::string randomname(const char* ending) {
  unsigned char bytes[8];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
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
  if (name.size() != prefix.size() + 16 + endlen || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(prefix.size() + 16, endlen, ending) != 0)
    return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + 16; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace clanrank
