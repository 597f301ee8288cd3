// File helpers shared by every phase: the one-line failure message, inputs
// opened without blocking, reads that survive short reads, a chunked reader
// of fixed-size records, and the one write loop every write uses.
//
// Error convention: below the phases a function that can fail returns an
// errno (0 when all went well), or a Status that also tells a file that is
// not there from one that could not be read. Only the phases compose the
// lines a sysop reads (run/messages.h).
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/content.h"
#include "disk/sys.h"

namespace clanrank {

// "text: system error text", the form of every failure message.
std::string syserror(std::string_view text, int errnum);

// What became of reading a file.
struct Status {
  enum Kind { ok, missing, error };
  Kind kind = ok;
  int errnum = 0;  // why, when not ok
  explicit operator bool() const { return kind == ok; }
};

// Writes one line to standard error as it stands.
void warnline(std::string_view line);

// Why a file of this type is neither read as an input nor written in place:
// a FIFO or a socket (ENXIO: it would block, or talk to whoever listens), a
// directory (EISDIR), and, where `devices` says so, a character device such
// as a terminal (ENXIO: a read would take what someone types). 0 otherwise.
enum class Devices { allowed, refused };
int refusedkind(mode_t mode, Devices devices);

// Reads until `len` bytes have arrived or the file ends, retrying
// interrupted calls. Returns the number of bytes read, or -1 with errno set.
ssize_t readfull(Sys& sys, int fd, void* buf, std::size_t len);
ssize_t readfull(int fd, void* buf, std::size_t len);

// The size of an open file about to be read, as its metadata tells it. A
// directory gives EISDIR, what its first read would say.
int readablesize(int fd, std::size_t* size);

// Reads up to `count` records of `recsize` bytes from the open file, a chunk
// at a time, handing each whole record to take(index, bytes). Stops early,
// without failing, when the file ends sooner. Returns the number of records
// taken, or -1 with errno set on a read error.
template <class Take>
long readrecords(int fd, std::size_t recsize, std::size_t count, Take&& take);

// The directory a path's last name is in: "." for a bare name.
std::string dirof(const std::string& path);
// The last name of a path.
std::string leafof(const std::string& path);

// True when nothing is at `path`: it does not exist, or a directory on the
// way is not one.
bool filemissing(const std::string& path);

// Makes reads and writes of a file opened with O_NONBLOCK (so that opening a
// FIFO or a device could not block) wait as usual again. 0 or errno.
int clearnonblocking(Sys& sys, int fd);

// Opens an input file for reading without ever blocking on it; a file of a
// kind refusedkind refuses (devices allowed) is refused. 0 or errno.
int openinput(const std::string& path, int* fd);

// The whole of an input file (opened as openinput opens it), when its size
// is at most `limit` (EFBIG otherwise): its size bounds the read, so a link
// to an endless device cannot swallow the run. 0 or errno.
int readinput(const std::string& path, std::size_t limit, std::string* bytes);

// Writes all of `bytes` at the file's offset (or at `at`, when it is not
// negative), retrying short and interrupted writes. 0 or errno; a write
// that takes nothing is ENOSPC.
int writeall(Sys& sys, int fd, std::string_view bytes, off_t at = -1);

// Writes `content` from its byte `from` on at the file's offset, through one
// 64 KiB buffer and writeall; each piece produced also goes to `seen` when
// given (whole, `from` or not). 0 or errno; EIO when the producer failed.
int produceinto(Sys& sys, int fd, const Content& content, std::size_t from = 0,
                const std::function<void(std::string_view)>& seen = {});

// Makes a directory's entries durable; a file system that cannot sync a
// directory is no failure.
void syncdir(Sys& sys, const std::string& dir);

// The names in a directory, "." and ".." left out; empty when it cannot be
// read.
std::vector<std::string> listnames(Sys& sys, const std::string& dir);

// ---- implementation of the template --------------------------------------

namespace detail {
// Records per read: large enough to make the reads cheap, small enough that
// only the decoded fields of each record stay in memory.
inline constexpr std::size_t kChunkBytes = 256 * 1024;
}  // namespace detail

template <class Take>
long readrecords(int fd, std::size_t recsize, std::size_t count, Take&& take) {
  const std::size_t perchunk = detail::kChunkBytes / recsize;
  std::string chunk(perchunk * recsize, '\0');
  const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
  std::size_t done = 0;
  while (done < count) {
    std::size_t want = count - done < perchunk ? count - done : perchunk;
    ssize_t got = readfull(fd, chunk.data(), want * recsize);
    if (got < 0) return -1;
    std::size_t whole = static_cast<std::size_t>(got) / recsize;
    for (std::size_t i = 0; i < whole; ++i) take(done + i, bytes + i * recsize);
    done += whole;
    if (whole < want) break;  // the file is shorter than its size said
  }
  return static_cast<long>(done);
}

}  // namespace clanrank
