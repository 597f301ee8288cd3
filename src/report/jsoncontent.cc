/*
 * Sizes the ranking document by making it once, then wraps it as a producer that can be called
 * repeatedly. Small documents are replayed from the pieces kept during counting; larger ones go
 * through remake, which holds each new making to the counted size.
 */
#include "report/jsoncontent.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace clanrank {

namespace {

// The document made again, as long as it was counted, into `put`.
bool remake(const JsonDocument& doc, const KeptWeekSource& kept, std::size_t size,
            const Content::Put& put, int* readerr) {
  std::size_t left = size;
  bool putstopped = false;
  const int made = writerankingsjson(doc, kept, [&](std::string_view piece) {
    // A piece that would pass the counted size is refused before put sees it, which also keeps the
    // unsigned left from wrapping.
    putstopped = piece.size() > left || !put(piece);
    left -= putstopped ? 0 : piece.size();
    return !putstopped;
  });
  // A refusal comes back as EIO too; putstopped tells it from a week's read error.
  if (made != 0 && !putstopped) *readerr = made;
  return made == 0 && left == 0;
}

}  // namespace

int jsoncontent(const JsonDocument& doc, const KeptWeekSource& kept, Content* content, int* readerr,
                std::size_t hold) {
  // Shared, as a Content is copied with its producer.
  auto held = std::make_shared<std::vector<std::string>>();
  std::size_t size = 0;
  bool whole = true;
  const int e = writerankingsjson(doc, kept, [&](std::string_view piece) {
    size += piece.size();
    if (whole && size > hold) {
      whole = false;
      // Swapping gives the memory back, which clear would not promise; counting goes on to the
      // end.
      std::vector<std::string>().swap(*held);
    }
    if (whole) held->emplace_back(piece);
    return true;
  });
  if (e != 0) return e;
  if (!whole) {
    *content = Content(size, [&doc, &kept, size, readerr](const Content::Put& put) {
      return remake(doc, kept, size, put, readerr);
    });
    return 0;
  }
  *content = Content(size, [held](const Content::Put& put) {
    for (const std::string& piece : *held)
      if (!put(piece)) return false;
    return true;
  });
  return 0;
}

}  // namespace clanrank
