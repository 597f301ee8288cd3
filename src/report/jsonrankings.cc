/*
 * Writes one ranking as JSON, taking the rows from the group records and the totals from the table
 * itself, so the totals do not depend on how many rows are shown. A Figures value picks the
 * all-time or the weekly members, letting both rankings share this code. PreviousRanks is built
 * from the preceding week's table and, when given, asked once for each row.
 */
#include "report/jsonrankings.h"

#include <algorithm>

#include "report/cp437.h"
#include "stats/toplist.h"

namespace clanrank {

namespace {

// Both the stored names and the name asked for pass through here, so they compare equal whatever
// their ASCII case.
std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A byte count as a number and as its text, for readers whose numbers are
// doubles.
void putbytes(JsonText& out, std::string_view key, std::string_view textkey, std::uint64_t value) {
  out.key(key);
  out.number(value);
  out.raw(",");
  out.key(textkey);
  // 9007199254740993, which is 2^53+1, becomes 9007199254740992 in a double; the quoted digits
  // keep it exact.
  out.raw("\"");
  out.number(value);
  out.raw("\"");
}

void putrow(JsonText& out, const grouprec& g, std::size_t rank, const Figures& f,
            const PreviousRanks* previous) {
  out.raw("{");
  out.key("rank");
  out.number(rank);
  out.raw(",");
  // Without a previous ranking the member is left out altogether; null means the lookup found no
  // rank.
  if (previous != nullptr) {
    out.key("previous_rank");
    if (std::size_t before = previous->of(nameof(g)); before != 0)
      out.number(before);
    else
      out.raw("null");
    out.raw(",");
  }
  out.key("name");
  out.string(cp437toutf8(nameof(g)));
  out.raw(",");
  out.key("members");
  out.number(g.nmembers);
  out.raw(",");
  out.key("files");
  out.number(g.*f.files);
  out.raw(",");
  putbytes(out, "bytes", "bytes_text", g.*f.bytes);
  out.raw("}");
}

void puttotals(JsonText& out, const GroupTable& table, const Figures& f) {
  out.key("totals");
  out.raw("{");
  out.key("groups");
  out.number(table.groups());
  out.raw(",");
  out.key("members");
  out.number(table.members);
  out.raw(",");
  putbytes(out, "uploaded_bytes", "uploaded_bytes_text", table.*f.ulbytes);
  out.raw(",");
  putbytes(out, "downloaded_bytes", "downloaded_bytes_text", table.*f.dlbytes);
  out.raw(",");
  out.key("uploaded_files");
  out.number(table.*f.ulfiles);
  out.raw(",");
  out.key("downloaded_files");
  out.number(table.*f.dlfiles);
  out.raw("}");
}

}  // namespace

// Ranks are stored from 1, leaving 0 free to mean none. The sort by folded name is what lets the
// lookup search by halving.
PreviousRanks::PreviousRanks(const GroupTable& table, std::size_t rows) {
  const std::vector<std::uint32_t> ranks = makeweektoplist(table.gt, rows);
  for (std::size_t r = 0; r < ranks.size(); ++r)
    byname_.emplace_back(folded(nameof(table.gt[ranks[r]])), r + 1);
  // Stable: of two rows one name matches, the better rank is the group's.
  std::stable_sort(byname_.begin(), byname_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::size_t PreviousRanks::of(std::string_view name) const {
  const std::string key = folded(name);
  // Takes the first of equal names: with "ABC" at rank 2 and "abc" at rank 5, asking for "Abc"
  // gives 2.
  auto at =
      std::lower_bound(byname_.begin(), byname_.end(), key,
                       [](const auto& entry, const std::string& k) { return entry.first < k; });
  return at != byname_.end() && at->first == key ? at->second : 0;
}

void putranking(JsonText& out, std::string_view key, const GroupTable& table,
                const std::vector<std::uint32_t>& ranks, const Figures& f,
                const PreviousRanks* previous) {
  out.key(key);
  out.raw("{");
  out.key("rows");
  out.raw("[");
  for (std::size_t r = 0; r < ranks.size(); ++r) {
    if (r != 0) out.raw(",");
    putrow(out, table.gt[ranks[r]], r + 1, f, previous);
  }
  out.raw("],");
  puttotals(out, table, f);
  out.raw("}");
}

}  // namespace clanrank
