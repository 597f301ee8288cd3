// Group names as the board's callers see them: the board shows bytes in code
// page 437, the character set of the PC's text mode, and readers of the
// rankings outside the board want them as Unicode text.
#pragma once

#include <string>
#include <string_view>

namespace clanrank {

/// The character CP437 shows for `byte`; bytes 0x00-0x1F and 0x7F give the
/// control characters U+0000-U+001F and U+007F (not the glyphs a PC shows
/// for them), so that a name's control bytes stay recognisable as such.
char32_t cp437codepoint(unsigned char byte);

/// Each byte of `bytes` as cp437codepoint's character, in UTF-8.
std::string cp437toutf8(std::string_view bytes);

}  // namespace clanrank
