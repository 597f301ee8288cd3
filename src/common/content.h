// What a write puts in a file: its bytes, produced on demand and possibly
// more than once (a journal and then the file itself), so that the week
// base of a million users or a document of every kept week is never held
// in memory whole. Producing the same content twice gives the same bytes.
//
// The size is known up front, or found by a first pass that only counts
// (a stream whose length shows only once it is written, as the JSON
// document is); either way it is worked out at most once.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace clanrank {

class Content {
 public:
  using Put = std::function<bool(std::string_view)>;  // false: stop producing
  using Producer = std::function<bool(const Put&)>;   // false: stopped, or failed

  Content() = default;
  Content(std::size_t size, Producer produce);
  // A content whose size a counting pass finds when it is first asked for.
  static Content streamed(Producer produce);
  static Content text(std::string bytes);

  // The number of bytes; 0 when a counting pass failed (produce fails too).
  std::size_t size() const;
  // Hands every byte to `put` in order; false when `put` stopped it or the
  // producer failed.
  bool produce(const Put& put) const { return !produce_ || produce_(put); }

 private:
  std::shared_ptr<std::optional<std::size_t>> size_ =
      std::make_shared<std::optional<std::size_t>>(0);
  Producer produce_;
};

}  // namespace clanrank
