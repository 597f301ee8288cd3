#include "report/jsontext.h"

#include <algorithm>
#include <charconv>

namespace clanrank {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The escape of a byte that cannot stand in a JSON string as it is, or
// nothing for one that can.
std::string_view escapeof(unsigned char c, char (&spelled)[7]) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      break;
  }
  if (c >= 0x20 && c != 0x7f) return {};
  spelled[0] = '\\';
  spelled[1] = 'u';
  spelled[2] = '0';
  spelled[3] = '0';
  spelled[4] = kHex[c >> 4];
  spelled[5] = kHex[c & 0xf];
  return {spelled, 6};
}

}  // namespace

void JsonText::raw(std::string_view bytes) {
  // Long text goes out a buffer's worth at a time.
  while (buf_.size() + bytes.size() > kSpill) {
    const std::size_t take = kSpill - std::min(buf_.size(), kSpill);
    buf_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (!flush()) return;
  }
  buf_ += bytes;
  spill();
}

void JsonText::key(std::string_view name) {
  buf_ += '"';
  buf_ += name;
  buf_ += "\":";
  spill();
}

void JsonText::string(std::string_view text) {
  buf_ += '"';
  // Runs of plain bytes go in at once; only the escapes one by one.
  std::size_t plain = 0;
  char spelled[7];
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view escape = escapeof(static_cast<unsigned char>(text[i]), spelled);
    if (escape.empty()) continue;
    buf_.append(text.substr(plain, i - plain));
    buf_ += escape;
    plain = i + 1;
  }
  buf_.append(text.substr(plain));
  buf_ += '"';
  spill();
}

void JsonText::number(std::uint64_t value) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  buf_.append(digits, static_cast<std::size_t>(end - digits));
  spill();
}

bool JsonText::flush() {
  if (!stopped_ && !buf_.empty()) stopped_ = !put_(buf_);
  buf_.clear();
  return !stopped_;
}

}  // namespace clanrank
