// The JSON document (report/json.h) as what a disk write puts in a file
// (common/content.h): its size first, then its bytes each time the
// disk asks for them, which may be more than once (a write in place puts
// them in its journal first).
//
// The size is found by making the document once and counting it. A
// document of at most `hold` bytes (an ordinary board's, some years of
// kept weeks) is kept from that making, in pieces, and handed over as it
// is; a larger one is made again each time, from the kept weeks as they
// are then. Should a week then not read, or the document not come out as
// long as it was counted, the making stops (the write fails with EIO) and
// *readerr, when it is a week's, says why.
#pragma once

#include <cstddef>

#include "common/content.h"
#include "report/json.h"

namespace clanrank {

inline constexpr std::size_t kHeldJsonBytes = 4 * 1024 * 1024;

/// 0 with *content set, or the errno that stopped the counting. `doc`,
/// `kept` and `readerr` must outlive the content.
int jsoncontent(const JsonDocument& doc, const KeptWeekSource& kept, Content* content, int* readerr,
                std::size_t hold = kHeldJsonBytes);

}  // namespace clanrank
