/*
 * Converts user, week and group records between file bytes and structs field by field, so struct
 * padding and host byte order never reach the encoded bytes. User records are only decoded; the
 * other two go both ways. Lengths are not checked, so callers must pass a buffer holding the whole
 * record.
 */
#include "common/records.h"

#include <cstring>

namespace clanrank {

userrec decodeuserrec(const unsigned char* bytes) {
  namespace L = userlayout;
  userrec rec;
  rec.ulbytes = getle64(bytes + L::ulbytes);
  rec.dlbytes = getle64(bytes + L::dlbytes);
  rec.ulfiles = getle16(bytes + L::ulfiles);
  rec.dlfiles = getle16(bytes + L::dlfiles);
  rec.stamp = getle32(bytes + L::stamp);
  rec.auxword = getle16(bytes + L::auxword);
  return rec;
}

weekrec decodeweekrec(const unsigned char* bytes) {
  namespace L = weeklayout;
  weekrec rec;
  rec.ulbytes = getle64(bytes + L::ulbytes);
  rec.dlbytes = getle64(bytes + L::dlbytes);
  rec.ulfiles = getle16(bytes + L::ulfiles);
  rec.dlfiles = getle16(bytes + L::dlfiles);
  rec.auxword = getle16(bytes + L::auxword);
  rec.stamp = getle32(bytes + L::stamp);
  return rec;
}

void encodeweekrec(const weekrec& rec, unsigned char* bytes) {
  namespace L = weeklayout;
  putle64(bytes + L::ulbytes, rec.ulbytes);
  putle64(bytes + L::dlbytes, rec.dlbytes);
  putle16(bytes + L::ulfiles, rec.ulfiles);
  putle16(bytes + L::dlfiles, rec.dlfiles);
  putle16(bytes + L::auxword, rec.auxword);
  // Without this, two bytes would keep whatever the caller's buffer held; with it, all 28 are set.
  putle16(bytes + L::reserved, 0);
  putle32(bytes + L::stamp, rec.stamp);
}

void encodegrouprec(const grouprec& rec, unsigned char* bytes) {
  namespace L = grouplayout;
  // Copies all 32 bytes, so rec.name must already be zero past its end.
  std::memcpy(bytes + L::name, rec.name, L::namesize);
  putle64(bytes + L::ulbytes, rec.ulbytes);
  putle64(bytes + L::wulbytes, rec.wulbytes);
  putle16(bytes + L::ulfiles, rec.ulfiles);
  putle16(bytes + L::wulfiles, rec.wulfiles);
  putle16(bytes + L::num, rec.num);
  putle16(bytes + L::nmembers, rec.nmembers);
}

grouprec decodegrouprec(const unsigned char* bytes) {
  namespace L = grouplayout;
  grouprec rec;
  // Copies index 30 at the latest, so an unterminated 32-byte name is cut to 31 and rec.name[31]
  // keeps its initial zero.
  for (std::size_t i = 0; i + 1 < L::namesize && bytes[L::name + i] != 0; ++i)
    rec.name[i] = static_cast<char>(bytes[L::name + i]);
  rec.ulbytes = getle64(bytes + L::ulbytes);
  rec.wulbytes = getle64(bytes + L::wulbytes);
  rec.ulfiles = getle16(bytes + L::ulfiles);
  rec.wulfiles = getle16(bytes + L::wulfiles);
  rec.num = getle16(bytes + L::num);
  rec.nmembers = getle16(bytes + L::nmembers);
  return rec;
}

}  // namespace clanrank
