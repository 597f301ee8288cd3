// Bytes shown to an operator's terminal, so that no name or argument read
// from outside can move the cursor, retitle the window or pass for another
// line. Escaped as `ls -b` escapes a file name: \a \b \t \n \v \f \r by
// name, every other C0 control, DEL, and each byte outside a valid UTF-8
// sequence as a backslash and three octal digits (ESC is \033), a backslash
// as \\. Valid UTF-8 stays as it is, except the C1 controls U+0080..U+009F,
// whose two bytes are escaped (\302\233).
#pragma once

#include <string>
#include <string_view>

namespace clanrank {

std::string shown(std::string_view bytes);

// The same, but a backslash stays as it is: for a shell command shown as it
// will run, whose backslashes are its own. Control bytes are still escaped.
std::string shownasis(std::string_view bytes);

}  // namespace clanrank
