/*
 * Pairs a producer with a size cell that copies share, so a counting pass made through one copy
 * serves the others.
 */
#include "common/content.h"

namespace clanrank {

Content::Content(std::size_t size, Producer produce)
    : size_(std::make_shared<std::optional<std::size_t>>(size)), produce_(std::move(produce)) {}

Content Content::streamed(Producer produce) {
  Content content(0, std::move(produce));
  // An empty cell, unlike a stored 0, tells size() to count.
  content.size_->reset();
  return content;
}

Content Content::text(std::string bytes) {
  const std::size_t size = bytes.size();
  return Content(size, [bytes = std::move(bytes)](const Put& put) { return put(bytes); });
}

std::size_t Content::size() const {
  // A failed pass is stored as 0 and not tried again.
  if (!size_->has_value()) {
    std::size_t counted = 0;
    const bool whole = produce([&](std::string_view piece) {
      counted += piece.size();
      return true;
    });
    *size_ = whole ? counted : 0;
  }
  return **size_;
}

}  // namespace clanrank
