/*
 * Fills a set of templates from the bytes of a configuration file. readtemplates reads the file,
 * applyconfig looks up one key after another with ExamineCfg, and CopyToDot cuts out the value at
 * the position found. Each lookup starts again at the beginning of the text, so the keys may stand
 * in any order.
 */
#include "report/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "disk/fileio.h"

namespace clanrank {

std::optional<std::size_t> ExamineCfg(std::string_view text, std::string_view key) {
  text = text.substr(0, text.find('\0'));
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ';') {
      // Lands on the line feed itself, which starts no key and is stepped over in the next round.
      pos = text.find('\n', pos);
      if (pos == std::string_view::npos) return std::nullopt;
      continue;
    }
    std::size_t i = 0;
    while (i < key.size() && pos + i < text.size() && text[pos + i] == key[i]) ++i;
    if (i == key.size()) return pos + i;
    if (pos + i == text.size()) return std::nullopt;
    pos += i + 1;
  }
  return std::nullopt;
}

std::string CopyToDot(std::string_view text, std::size_t pos) {
  text = text.substr(0, text.find('\0'));
  std::size_t end = text.find('\'', pos);
  return std::string(text.substr(pos, end == std::string_view::npos ? end : end - pos));
}

ConfigKeys applyconfig(std::string_view text, Templates* t) {
  // Paired with kConfigKeys by index, and the assert compares lengths only: reorder both together.
  std::string* const templates[] = {&t->Header, &t->Line, &t->Footer, &t->Msgline, &t->Board};
  static_assert(std::size(templates) == std::size(kConfigKeys));
  ConfigKeys found = {};
  for (std::size_t k = 0; k < std::size(kConfigKeys); ++k) {
    std::optional<std::size_t> pos = ExamineCfg(text, kConfigKeys[k]);
    if (pos) *templates[k] = CopyToDot(text, *pos);
    found[k] = pos.has_value();
  }
  return found;
}

namespace {
// No configuration comes near it; a larger file is a mistake, and reading it
// whole would cost its size in memory.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

}  // namespace

Status readtemplates(const std::string& path, Templates* t, ConfigKeys* found,
                     std::string* configtext) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {Status::missing, errno};
  std::string text;
  if (int e = readinput(path, kMaxConfigBytes, &text); e != 0) return {Status::error, e};
  // Reached only when the read succeeded, so after a failure *t, *found and *configtext keep what
  // they held.
  ConfigKeys keys = applyconfig(text, t);
  if (found) *found = keys;
  if (configtext) *configtext = std::move(text);
  return {};
}

}  // namespace clanrank
