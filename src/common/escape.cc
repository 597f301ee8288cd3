/*
 * Walks the bytes once, handing ASCII to one helper and measuring longer sequences with another,
 * and copies only whole valid sequences. A refused byte is escaped alone, so the walk resumes at
 * the very next one. The two public functions differ only in whether a backslash is doubled.
 */
#include "common/escape.h"

#include <cstddef>
#include <cstring>

namespace clanrank {

namespace {

unsigned char byteat(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

// Tests the bound first, so a sequence cut off by the end of the input counts as invalid.
bool continuation(std::string_view s, std::size_t i, unsigned char low = 0x80,
                  unsigned char high = 0xBF) {
  return i < s.size() && byteat(s, i) >= low && byteat(s, i) <= high;
}

// Length of the valid UTF-8 sequence of two or more bytes that starts at
// `i`, or 0: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t sequencelength(std::string_view s, std::size_t i) {
  const unsigned char lead = byteat(s, i);
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(s, i + 1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would be a
    // surrogate.
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(s, i + 1, low, high) && continuation(s, i + 2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(s, i + 1, low, high) && continuation(s, i + 2) && continuation(s, i + 3)
               ? 4
               : 0;
  }
  return 0;
}

void octal(std::string& out, unsigned char byte) {
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

void ascii(std::string& out, unsigned char byte, bool backslash) {
  // Pairs of a byte and the character that names it. A match counts only at an even offset: the
  // letter n, found at offset 7, is plain text.
  static constexpr char kNamed[] = "\aa\bb\tt\nn\vv\ff\rr\\\\";
  if (byte == '\\' && !backslash) {
    out += '\\';
    return;
  }
  // For byte 0 strchr would find the terminator, at even offset 16, and named[1] would lie past
  // the array; NUL goes to octal instead.
  const char* named = byte != 0 ? std::strchr(kNamed, byte) : nullptr;
  if (named && (named - kNamed) % 2 == 0) {
    out += '\\';
    out += named[1];
  } else if (byte < 0x20 || byte == 0x7F) {
    octal(out, byte);
  } else {
    out += static_cast<char>(byte);
  }
}

std::string escaped(std::string_view bytes, bool backslash) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char byte = byteat(bytes, i);
    if (byte < 0x80) {
      ascii(out, byte, backslash);
      ++i;
      continue;
    }
    const std::size_t length = sequencelength(bytes, i);
    // Only C2 is escaped in this turn; the byte after it is then a stray continuation, of length
    // 0, and is escaped in the next.
    const bool c1control = length == 2 && byte == 0xC2 && byteat(bytes, i + 1) <= 0x9F;
    if (length == 0 || c1control) {
      octal(out, byte);
      ++i;
      continue;
    }
    out.append(bytes.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace

std::string shown(std::string_view bytes) {
  return escaped(bytes, true);
}

std::string shownasis(std::string_view bytes) {
  return escaped(bytes, false);
}

}  // namespace clanrank
