#include "report/configlint.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report/config.h"
#include "report/format.h"

namespace clanrank {

namespace {

constexpr std::size_t kKeys = std::size(kConfigKeys);
constexpr std::size_t kLineKey = 1;
constexpr std::size_t kFooterKey = 2;
static_assert(kConfigKeys[kLineKey] == "LINE '" && kConfigKeys[kFooterKey] == "FOOTER '");

// A key the scan finds, and the bytes of its value: [start, end), end at
// the closing quote or the end of the text.
struct FoundKey {
  std::size_t key = 0;    // where the key's bytes start
  std::size_t start = 0;  // where its value starts
  std::size_t end = 0;
};

using FoundKeys = std::array<std::optional<FoundKey>, kKeys>;

FoundKeys findkeys(std::string_view text) {
  FoundKeys found;
  for (std::size_t k = 0; k < kKeys; ++k) {
    std::optional<std::size_t> pos = ExamineCfg(text, kConfigKeys[k]);
    if (!pos) continue;
    std::size_t end = std::min(text.find('\'', *pos), text.size());
    found[k] = FoundKey{*pos - kConfigKeys[k].size(), *pos, end};
  }
  return found;
}

// Inside a key the scan finds, or its value up to the closing quote.
bool inread(const FoundKeys& found, std::size_t pos) {
  for (const auto& f : found)
    if (f && pos >= f->key && pos <= f->end) return true;
  return false;
}

std::size_t lineof(std::string_view text, std::size_t pos) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + pos, '\n'));
}

bool isletter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The key's word: "HEADER" of "HEADER '".
std::string_view keyword(std::size_t k) {
  return kConfigKeys[k].substr(0, kConfigKeys[k].size() - 2);
}

// Edits that turn `word`, in any case, into `key`.
std::size_t editdistance(std::string_view word, std::string_view key) {
  std::vector<std::size_t> row(key.size() + 1);
  for (std::size_t j = 0; j <= key.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= word.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= key.size(); ++j) {
      std::size_t above = row[j];
      std::size_t change = diagonal + (upper(word[i - 1]) == key[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, change});
      diagonal = above;
    }
  }
  return row[key.size()];
}

std::size_t nearestkey(std::string_view word) {
  std::size_t best = 0;
  for (std::size_t k = 1; k < kKeys; ++k)
    if (editdistance(word, keyword(k)) < editdistance(word, keyword(best))) best = k;
  return best;
}

bool samewordanycase(std::string_view word, std::string_view key) {
  return word.size() == key.size() &&
         std::equal(word.begin(), word.end(), key.begin(),
                    [](char a, char b) { return upper(a) == upper(b); });
}

bool isblank(char c) {
  return c == ' ' || c == '\t';
}

std::size_t blanks(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && isblank(line[n])) ++n;
  return n;
}

// The finding for a line, outside every value, that opens like a key but
// holds none: a word of 3 to 8 letters followed by blanks and a quote or
// "=", or a key's word in any case.
std::optional<ConfigFinding> keylike(std::string_view line) {
  const std::size_t word = blanks(line);
  std::size_t end = word;
  while (end < line.size() && isletter(line[end])) ++end;
  if (end - word < 3 || end - word > 8) return std::nullopt;
  for (std::string_view key : kConfigKeys)
    if (line.substr(word, key.size()) == key) return std::nullopt;
  std::size_t shownend = end;
  for (std::size_t i = end;
       i < line.size() && (isblank(line[i]) || line[i] == '\'' || line[i] == '=' || line[i] == '"');
       ++i)
    if (!isblank(line[i])) shownend = i + 1;
  const std::string_view w = line.substr(word, end - word);
  bool quoted = shownend > end;
  bool akeyword = false;
  for (std::size_t k = 0; k < kKeys; ++k) akeyword = akeyword || samewordanycase(w, keyword(k));
  if (!quoted && !akeyword) return std::nullopt;
  return ConfigFinding{0, ConfigFinding::notakey, std::string(line.substr(word, shownend - word)),
                       std::string(kConfigKeys[nearestkey(w)]), 0};
}

void findkeylike(std::string_view text, const FoundKeys& found,
                 std::vector<ConfigFinding>* findings) {
  std::size_t number = 1;
  for (std::size_t start = 0; start < text.size(); ++number) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (!inread(found, start + blanks(line)))
      if (auto finding = keylike(line)) {
        finding->line = number;
        findings->push_back(std::move(*finding));
      }
    start = end + 1;
  }
}

// Where on the line (from its start, as the scan enters every line) the
// key's bytes stand behind a ";" the scan lands on: where the scan would
// find the key were every ";" plain text, when it finds none as it is.
std::optional<std::size_t> hiddenkey(std::string_view line, std::string_view key) {
  if (ExamineCfg(line, key)) return std::nullopt;
  std::string plain(line);
  std::replace(plain.begin(), plain.end(), ';', '\x01');
  std::optional<std::size_t> pos = ExamineCfg(plain, key);
  if (!pos) return std::nullopt;
  return *pos - key.size();
}

// A line that begins with ";" is put out of the scan's way on purpose.
bool iscomment(std::string_view line) {
  std::size_t first = blanks(line);
  return first < line.size() && line[first] == ';';
}

void findhidden(std::string_view text, const FoundKeys& found,
                std::vector<ConfigFinding>* findings) {
  for (std::size_t k = 0; k < kKeys; ++k) {
    const std::string key(kConfigKeys[k]);
    const std::size_t readfrom = found[k] ? lineof(text, found[k]->key) : 0;
    std::size_t number = 1;
    for (std::size_t start = 0; start < text.size(); ++number) {
      if (found[k] && number >= readfrom) break;
      std::size_t end = std::min(text.find('\n', start), text.size());
      const std::string_view line = text.substr(start, end - start);
      std::optional<std::size_t> at = iscomment(line) ? std::nullopt : hiddenkey(line, key);
      if (at && !inread(found, start + *at)) {
        findings->push_back({number, ConfigFinding::hidden, "", key, found[k] ? readfrom : 0});
      }
      start = end + 1;
    }
  }
}

// Conversions that LINE (a number, then four texts) and FOOTER (six texts)
// print as they stand.
void findliteral(std::string_view text, const FoundKeys& found,
                 std::vector<ConfigFinding>* findings) {
  const FmtArg number = FmtArg::num(0), plain = FmtArg::str("");
  const FmtArg lineargs[] = {number, plain, plain, plain, plain};
  const FmtArg footerargs[] = {plain, plain, plain, plain, plain, plain};
  const struct {
    std::size_t key;
    const char* name;
    std::span<const FmtArg> args;
  } formats[] = {{kLineKey, "LINE", lineargs}, {kFooterKey, "FOOTER", footerargs}};
  for (const auto& format : formats) {
    const auto& f = found[format.key];
    if (!f) continue;
    const std::string_view value = text.substr(f->start, f->end - f->start);
    for (const LiteralConversion& c : literalconversions(value, format.args))
      findings->push_back(
          {lineof(text, f->start + c.offset), ConfigFinding::literal, c.text, format.name, 0});
  }
}

}  // namespace

std::vector<ConfigFinding> lintconfig(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  const FoundKeys found = findkeys(text);
  std::vector<ConfigFinding> findings;
  findkeylike(text, found, &findings);
  findhidden(text, found, &findings);
  findliteral(text, found, &findings);
  std::stable_sort(findings.begin(), findings.end(),
                   [](const ConfigFinding& a, const ConfigFinding& b) { return a.line < b.line; });
  return findings;
}

}  // namespace clanrank
