// The bytes a Content produces, for tests that check a file's content
// before it is written.
#pragma once

#include <string>
#include <string_view>

#include "common/content.h"

namespace testutil {

inline std::string bytesof(const clanrank::Content& content) {
  std::string bytes;
  content.produce([&](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
  return bytes;
}

}  // namespace testutil
