// File helpers shared by every phase: the one-line failure message, reads
// that survive short reads, a chunked reader of fixed-size records, and
// ReplaceFile, which puts a new version of a file other programs read in
// place without ever leaving it half-written.
//
// Error convention, here and in every phase: a function that can fail
// returns false and fills `*err` with one line. Here that line is the
// system's error text; each caller puts its own context in front of it
// (prefixerror), so a phase hands run.cc the whole message.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace clanrank {

// "text: system error text", the form of every failure message.
std::string syserror(std::string_view text, int errnum);

// Fills *err with the system's text for `errnum` and returns false.
bool failwith(std::string* err, int errnum);
// Turns *err into "text: *err".
void prefixerror(std::string* err, std::string_view text);

// Writes one line to standard error as it stands.
void warnline(std::string_view line);

// Reads until `len` bytes have arrived or the file ends, retrying
// interrupted calls. Returns the number of bytes read, or -1 with errno set.
ssize_t readfull(int fd, void* buf, std::size_t len);

// The size of an open file about to be read, as its metadata tells it. A
// directory gives EISDIR, what its first read would say. Returns 0 or errno.
int readablesize(int fd, std::size_t* size);

// Reads up to `count` records of `recsize` bytes from the open file, a chunk
// at a time, handing each whole record to take(index, bytes). Stops early,
// without failing, when the file ends sooner. Returns the number of records
// taken, or -1 with errno set on a read error.
template <class Take>
long readrecords(int fd, std::size_t recsize, std::size_t count, Take&& take);

// Writes a new version of a file beside it and puts it in place with one
// rename, so readers see the old file or the new one, never a mix:
//   - the temporary file sits in the target's directory and is named
//     ".<name>.<pid>.<n>.tmp"; on any failure it is removed again;
//   - every write is checked, the data is fsynced before the rename;
//   - an existing file's permission bits are kept (and its owner and group
//     when running as root); a new file gets `newmode` under the umask;
//   - a target that is a symbolic link has the file it points to replaced;
//   - a target that exists but is not a regular file (a device, a FIFO) is
//     written in place, as there is nothing to rename over.
// Until commit() succeeds the old file stays byte for byte as it was. Each
// call that fails fills *err with the system's error text.
class ReplaceFile {
 public:
  ReplaceFile() = default;
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;
  ~ReplaceFile();  // abandons an uncommitted file

  bool open(const std::string& path, mode_t newmode, std::string* err);
  bool write(const void* data, std::size_t len, std::string* err);
  bool write(std::string_view text, std::string* err) {
    return write(text.data(), text.size(), err);
  }
  bool commit(std::string* err);

 private:
  bool flush(std::string* err);
  bool fail(int errnum, std::string* err);
  void abandon();

  std::string target_;
  std::string temp_;  // empty when writing in place
  int fd_ = -1;
  int err_ = 0;  // the first failure; every later call reports it again
  std::string buf_;
};

// Test seam: makes the n-th write(2), fsync(2) or rename(2) that ReplaceFile
// issues after arm() fail with `err` (and, when `persistent`, every later one
// of that kind too). Production code never arms it.
namespace faults {
struct Plan {
  long write = 0;  // 1-based call number that fails; 0 = none
  long fsync = 0;
  long rename = 0;
  int err = 5;  // EIO
  bool persistent = false;
};
struct Counts {
  long write = 0;
  long fsync = 0;
  long rename = 0;
};
void arm(const Plan& plan);  // also resets the counts
void disarm();
Counts counts();
}  // namespace faults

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
