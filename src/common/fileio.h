// File helpers shared by every phase: the one-line failure message, a read
// that survives short reads, and ReplaceFile, which replaces a file that other
// programs read without ever leaving it half-written.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace clanrank {

// "text: system error text", the form of every failure message.
std::string syserror(std::string_view text, int err);

// Writes one line to standard error: syserror(text, err).
void warn(std::string_view text, int err);
// Writes one line to standard error as it stands.
void warnline(std::string_view line);

// Reads until `len` bytes have arrived or the file ends, retrying
// interrupted calls. Returns the number of bytes read, or -1 with errno set.
ssize_t readfull(int fd, void* buf, std::size_t len);

// The size of an open file about to be read, as its metadata tells it. A
// directory gives EISDIR, what its first read would say. Returns 0 or errno.
int readablesize(int fd, std::size_t& size);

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
// Until commit() succeeds the old file stays byte for byte as it was.
class ReplaceFile {
 public:
  ReplaceFile() = default;
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;
  ~ReplaceFile();  // abandons an uncommitted file

  bool open(const std::string& path, mode_t newmode);
  bool write(const void* data, std::size_t len);
  bool write(std::string_view text) { return write(text.data(), text.size()); }
  bool commit();
  // The errno of the first failure.
  int error() const { return err_; }

 private:
  bool flush();
  bool fail(int err);
  void abandon();

  std::string target_;
  std::string temp_;  // empty when writing in place
  int fd_ = -1;
  int err_ = 0;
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

}  // namespace clanrank
