// printf-style formatting of the administrator's row and footer templates,
// without ever handing a template to the printf family: a conversion that
// does not fit its argument is printed sensibly or copied as it stands,
// never read past the arguments.
//
// Each conversion takes the next argument. "%%" is "%". With a number:
// d i u o x X c print it as C prints a long (length modifiers hh h l ll j z
// t accepted), s prints its decimal digits as %s would. With a text: s
// prints it as C does, an integer conversion prints it as %s would with the
// same "-" flag, width and precision. Copied unchanged, taking no argument:
// "*" as width or precision, n, p, floating-point and unknown conversions,
// an unfinished conversion at the end, any conversion past the last
// argument. For every template whose conversions fit their arguments the
// result is byte for byte what snprintf into a 2000-byte buffer gives.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace clanrank {

struct FmtArg {
  bool isnumber = false;
  long number = 0;
  std::string_view text;  // holds no NUL byte

  static FmtArg num(long v) { return FmtArg{true, v, {}}; }
  static FmtArg str(std::string_view s) { return FmtArg{false, 0, s}; }
};

// Longest formatted row or footer, as a 2000-byte buffer holds it.
inline constexpr std::size_t maxformatted = 1999;

// The template ends at its first NUL byte, as a C string would, and so does
// the result.
std::string formattemplate(std::string_view tpl, std::span<const FmtArg> args);

// A conversion that formattemplate copies as it stands: where its "%" is in
// the template, and its text.
struct LiteralConversion {
  std::size_t offset;
  std::string text;
};

// The conversions formattemplate would copy as they stand, given arguments
// of the kinds in `args`, in template order.
std::vector<LiteralConversion> literalconversions(std::string_view tpl,
                                                  std::span<const FmtArg> args);

// The indices of the text arguments that formattemplate prints cut to the
// precision of their conversion ("%5.5s" shows 5 bytes of "1.004.457").
std::vector<std::size_t> cutarguments(std::string_view tpl, std::span<const FmtArg> args);

}  // namespace clanrank
