// JSON text written piece by piece into a sink, for documents too large to
// hold: the caller writes the structure (braces, commas, keys) in order, and
// the text goes out in buffers of about 64 KiB.
//
// Strings are written as the documents have always been written: '"' and
// '\' escaped, \b \f \n \r \t by name, every other control character and
// DEL as \u00XX in lower-case hex, every other byte as it stands (the
// callers hand in UTF-8). Integers in plain decimal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace clanrank {

class JsonText {
 public:
  /// False from `put` stops the text: nothing more reaches it.
  using Put = std::function<bool(std::string_view)>;

  explicit JsonText(const Put& put) : put_(put) {}

  /// Bytes as they stand: structure the caller spells ("{", ",", "null").
  void raw(std::string_view bytes);
  /// `"key":`; keys are plain ASCII.
  void key(std::string_view name);
  /// A quoted, escaped string.
  void string(std::string_view text);
  void number(std::uint64_t value);

  /// Hands over what is buffered; false when `put` stopped the text, now or
  /// before.
  bool flush();
  bool stopped() const { return stopped_; }

 private:
  void spill() {
    if (buf_.size() >= kSpill) (void)flush();
  }

  static constexpr std::size_t kSpill = 64 * 1024;
  const Put& put_;
  std::string buf_;
  bool stopped_ = false;
};

}  // namespace clanrank
