// ReplaceFile: puts a new version of a file that other programs read in
// place, by the one rule that suits every installation:
//
//   - It is REPLACED atomically when the replacement is indistinguishable
//     from the file it replaces apart from its content: the target is a
//     regular file with one link (or does not exist yet), and a temporary
//     file with its owner, group and mode can be made in its directory. The
//     new version is written to that temporary file, synced, and renamed
//     over the target, so readers see the old file or the new one, never a
//     mix; a failure before the rename leaves the old file byte for byte.
//   - Otherwise it is WRITTEN IN PLACE: a file with several links (each name
//     then shows the new text), one with an access list (ACL), one whose
//     owner or group the run cannot give a new file, one in a directory the
//     run may not write, or a device. The file is opened for writing when the update begins and
//     overwritten, cut to its new length and synced only at commit(), so it
//     keeps its owner, group, mode and links. Space for the new content is
//     reserved first, so a full disk leaves the old content whole.
//   - A FIFO or a socket is never written ("No such device or address"), nor
//     is a directory; a symbolic link has the file it points to updated.
//   - New files get `newmode` under the umask; existing files keep their
//     mode (and owner and group).
//   - The temporary file is ".clanrank-<16 hex digits>.tmp" beside the
//     target, its name fixed by the target's name and of fixed length, so a
//     long target name never makes it too long, and a file left by a killed
//     run is what the next update of that target removes first. It is
//     locked while written: one that another run is writing is left alone,
//     and the update fails ("Device or resource busy").
//
// Every call that fails fills *err with the system's error text and
// abandons the update; the destructor abandons an update not committed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace clanrank {

class ReplaceFile {
 public:
  enum class Method { replace, inplace };

  ReplaceFile() = default;
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;
  ~ReplaceFile();

  // Begins an update of `path`, deciding how it will be written.
  bool open(const std::string& path, mode_t newmode, std::string* err);
  // How an update of `path` would be written, found out without writing
  // anything. False, with the error text in *err, when it could not be.
  static bool probe(const std::string& path, Method* method, std::string* err);
  Method method() const { return method_; }

  // The size the new version will have, when known: a file written in place
  // then holds its content in no more memory than that.
  void sizehint(std::size_t bytes);
  bool write(const void* data, std::size_t len, std::string* err);
  bool write(std::string_view text, std::string* err) {
    return write(text.data(), text.size(), err);
  }

  // Makes the new version ready without touching the target: a replacement
  // is written whole and synced under its temporary name; a file written in
  // place has room reserved for its new content. commit() after prepare()
  // can then fail only for a fault of the system, not for lack of space.
  bool prepare(std::string* err);
  // Puts the new version in place (prepares it first when need be).
  bool commit(std::string* err);

 private:
  bool openreplacement(const struct stat* old, mode_t newmode, int* errnum);
  bool openinplace(std::string* err);
  bool flush(std::string* err);
  bool writeinplace(std::string* err);
  bool fail(int errnum, std::string* err);
  void abandon();

  std::string target_;
  std::string temp_;  // set while a temporary file exists
  Method method_ = Method::replace;
  bool regular_ = true;  // the target is a regular file (or will be one)
  bool prepared_ = false;
  int fd_ = -1;
  int lockfd_ = -1;  // the temporary file's lock, held until the rename
  int err_ = 0;      // the first failure; every later call reports it again
  std::string buf_;  // replacement: unwritten bytes; in place: the whole content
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
