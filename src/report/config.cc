#include "report/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/fileio.h"

namespace clanrank {

std::optional<std::size_t> ExamineCfg(std::string_view text, std::string_view key) {
  text = text.substr(0, text.find('\0'));
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ';') {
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

void applyconfig(std::string_view text, Templates* t) {
  const std::pair<std::string_view, std::string*> keys[] = {
      {"HEADER '", &t->Header},
      {"LINE '", &t->Line},
      {"FOOTER '", &t->Footer},
      {"MSGCOM '", &t->Msgline},
  };
  for (const auto& [key, tpl] : keys) {
    if (std::optional<std::size_t> pos = ExamineCfg(text, key)) *tpl = CopyToDot(text, *pos);
  }
}

bool readtemplates(const std::string& path, Templates* t, std::string* err) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *err = syserror("Couldn't find configfile!", errno);
    return false;
  }
  // The file's size as it was asked for bounds the read, so a link to an
  // endless device cannot swallow the run.
  std::string text(S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0, '\0');
  int e = S_ISDIR(st.st_mode) ? EISDIR : 0;
  int fd = e == 0 ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (e == 0 && fd < 0) e = errno;
  if (fd >= 0) {
    ssize_t got = readfull(fd, text.data(), text.size());
    if (got < 0) e = errno;
    text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    (void)::close(fd);
  }
  if (e != 0) {
    *err = syserror("Can't read configfile " + path, e);
    return false;
  }
  applyconfig(text, t);
  return true;
}

}  // namespace clanrank
