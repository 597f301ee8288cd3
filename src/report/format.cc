/*
 * Expands printf-like templates without handing the template itself to printf. Steps cuts a
 * template into plain bytes followed by a conversion and deals out the arguments in order;
 * formatting and both template checks each run their own Steps, so they agree on which conversion
 * prints which argument. Texts go through astext and numbers through asinteger, both padding
 * through padded, and Out cuts the result at maxformatted bytes. A conversion that cannot print an
 * argument is copied as written.
 */
#include "report/format.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace clanrank {

namespace {

// One parsed conversion: flags, width, precision, length, letter.
struct Conversion {
  bool left = false;      // '-'
  bool zero = false;      // '0'
  std::string signflags;  // '+', ' ', '#', '\'' as written
  bool star = false;      // '*' as width or precision
  long width = 0;
  long precision = -1;  // -1: none given
  std::string length;   // hh h l ll j z t, or something unsupported
  char conv = 0;        // 0: the template ended first
  std::size_t end = 0;  // position after the conversion
};

// Reads digits from i on and leaves i behind them. No digits give 0, so "%.s" has precision 0. A
// count too large for a long sticks at LONG_MAX, however many digits follow.
long readcount(std::string_view tpl, std::size_t& i) {
  long value = 0;
  while (i < tpl.size() && tpl[i] >= '0' && tpl[i] <= '9') {
    value = value > (LONG_MAX - 9) / 10 ? LONG_MAX : value * 10 + (tpl[i] - '0');
    ++i;
  }
  return value;
}

Conversion parseconversion(std::string_view tpl, std::size_t i) {
  Conversion s;
  // strchr also finds the NUL that ends its list, hence the separate test. A leading 0 is taken
  // here as a flag, so "%05d" has width 5.
  for (; i < tpl.size() && std::strchr("-+ #0'", tpl[i]) && tpl[i] != '\0'; ++i) {
    if (tpl[i] == '-')
      s.left = true;
    else if (tpl[i] == '0')
      s.zero = true;
    else
      s.signflags += tpl[i];
  }
  if (i < tpl.size() && tpl[i] == '*')
    s.star = true, ++i;
  else
    s.width = readcount(tpl, i);
  if (i < tpl.size() && tpl[i] == '.') {
    ++i;
    if (i < tpl.size() && tpl[i] == '*')
      s.star = true, ++i;
    else
      s.precision = readcount(tpl, i);
  }
  while (i < tpl.size() && std::strchr("hljztLq", tpl[i]) && tpl[i] != '\0') s.length += tpl[i++];
  if (i < tpl.size()) s.conv = tpl[i++];
  s.end = i;
  return s;
}

bool isinteger(char c) {
  return c != '\0' && std::strchr("diuoxXc", c);
}

bool knownlength(const std::string& l) {
  return l.empty() || l == "hh" || l == "h" || l == "l" || l == "ll" || l == "j" || l == "z" ||
         l == "t";
}

// A refused conversion uses up no argument: in "%.2f %s" the first argument goes to "%s".
bool printsargument(const Conversion& s) {
  return !s.star && knownlength(s.length) && (s.conv == 's' || isinteger(s.conv));
}

constexpr std::size_t kNoArgument = static_cast<std::size_t>(-1);

// One step through a template: the plain bytes up to the next "%", then the
// conversion there, if any, with the argument it prints.
struct Step {
  std::string_view plain;
  bool converts = false;  // false: the template ended after `plain`
  std::size_t at = 0;     // the "%"
  Conversion conv;
  std::size_t arg = kNoArgument;  // kNoArgument: "%%", or copied as it stands
};

// The steps formattemplate takes, so that everything that asks which
// conversion prints what asks the same parser.
class Steps {
 public:
  Steps(std::string_view tpl, std::size_t args)
      : tpl_(tpl.substr(0, tpl.find('\0'))), args_(args) {}

  // Gives "a%sb" as "a" with its conversion, then "b" without one, then returns false. When
  // converts is false, conv still holds the previous step's conversion, so test converts or arg
  // before using it.
  bool next(Step* step) {
    if (i_ >= tpl_.size()) return false;
    std::size_t pct = tpl_.find('%', i_);
    if (pct == std::string_view::npos) pct = tpl_.size();
    step->plain = tpl_.substr(i_, pct - i_);
    step->converts = pct < tpl_.size();
    step->at = pct;
    step->arg = kNoArgument;
    i_ = pct;
    if (!step->converts) return true;
    step->conv = parseconversion(tpl_, pct + 1);
    i_ = step->conv.end;
    // The one place an argument is spent: with a single argument, "%s %s" prints it once and the
    // second "%s" stays as written.
    if (step->conv.conv != '%' && printsargument(step->conv) && nextarg_ < args_)
      step->arg = nextarg_++;
    return true;
  }

  // The conversion as written.
  std::string_view text(const Step& step) const {
    return tpl_.substr(step.at, step.conv.end - step.at);
  }

 private:
  std::string_view tpl_;
  std::size_t args_;
  std::size_t i_ = 0;
  std::size_t nextarg_ = 0;
};

// Output cut at the buffer's capacity.
class Out {
 public:
  void put(std::string_view s) {
    // Cannot wrap below zero, because put and fill never let the text grow past maxformatted.
    std::size_t room = maxformatted - text.size();
    text.append(s.data(), s.size() < room ? s.size() : room);
  }
  // The count is compared before it is narrowed, so even a width of LONG_MAX appends no more than
  // the room left.
  void fill(char c, std::uint64_t count) {
    std::size_t room = maxformatted - text.size();
    text.append(count < room ? static_cast<std::size_t>(count) : room, c);
  }
  bool full() const { return text.size() >= maxformatted; }
  std::string text;
};

// Beyond this a precision only adds zeros that no 1999-byte buffer can show;
// they are counted, not made.
constexpr long kMaxPrecision = 4096;
static_assert(kMaxPrecision > static_cast<long>(maxformatted),
              "a capped precision must still fill a whole formatted row");

// bodylen is the length the body counts for and may exceed body.size() when asinteger capped the
// precision. prefix is the sign or "0x" that zeros must go behind: "%05d" of -42 has bodylen 3 and
// pad 2, and prints "-", "00", "42". Left alignment wins over zero padding.
void padded(Out& out, const Conversion& s, std::string_view body, std::uint64_t bodylen,
            std::size_t prefix, bool zeropad) {
  std::uint64_t width = static_cast<std::uint64_t>(s.width);
  std::uint64_t pad = width > bodylen ? width - bodylen : 0;
  if (s.left) {
    out.put(body);
    out.fill(' ', pad);
  } else if (zeropad) {
    out.put(body.substr(0, prefix));
    out.fill('0', pad);
    out.put(body.substr(prefix));
  } else {
    out.fill(' ', pad);
    out.put(body);
  }
}

// The precision cuts before the width pads: "%5.2s" of "abc" gives three spaces and "ab". The '0'
// flag has no effect on text.
void astext(Out& out, const Conversion& s, std::string_view text) {
  if (s.precision >= 0 && static_cast<std::size_t>(s.precision) < text.size())
    text = text.substr(0, static_cast<std::size_t>(s.precision));
  padded(out, s, text, text.size(), 0, false);
}

// Lets snprintf render only flags, precision, length and letter. Width, '-' and '0' are left to
// padded, so a huge width never reaches the fixed buffer.
void asinteger(Out& out, const Conversion& s, long value) {
  long precision = s.precision > kMaxPrecision ? kMaxPrecision : s.precision;
  std::string fmt = "%";
  fmt += s.signflags;
  if (precision >= 0) {
    fmt += '.';
    fmt += std::to_string(precision);
  }
  // "%lc" would make snprintf expect a wide character, while an int is passed.
  if (s.conv != 'c') fmt += s.length;
  fmt += s.conv;

  char body[kMaxPrecision + 64];
  int n = 0;
  const char* f = fmt.c_str();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // Each branch casts to the type its length modifier reads; a mismatch in a variadic call is
  // undefined.
  if (s.conv == 'c' || s.length.empty() || s.length == "h" || s.length == "hh")
    n = std::snprintf(body, sizeof body, f, static_cast<int>(value));
  else if (s.length == "l")
    n = std::snprintf(body, sizeof body, f, value);
  else if (s.length == "ll")
    n = std::snprintf(body, sizeof body, f, static_cast<long long>(value));
  else if (s.length == "j")
    n = std::snprintf(body, sizeof body, f, static_cast<std::intmax_t>(value));
  else if (s.length == "z")
    n = std::snprintf(body, sizeof body, f, static_cast<std::size_t>(value));
  else
    n = std::snprintf(body, sizeof body, f, static_cast<std::ptrdiff_t>(value));
#pragma GCC diagnostic pop
  if (n < 0) return;
  // snprintf returns the length it wanted, not what it wrote; a body that did not fit counts as
  // empty, so nothing is read beyond the buffer.
  std::size_t len = static_cast<std::size_t>(n) < sizeof body ? static_cast<std::size_t>(n) : 0;
  // Adds back the zeros the cap took off: "%.5000d" of 7 makes 4096 digits and counts as 5000.
  // With no precision, or one below the cap, the difference is 0.
  std::uint64_t bodylen = len + static_cast<std::uint64_t>(s.precision - precision);

  std::size_t prefix = 0;
  if (len > 0 && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) prefix = 1;
  if (len > 1 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) prefix = 2;
  // As in C, a given precision switches the '0' flag off.
  bool zeropad = s.zero && s.precision < 0 && s.conv != 'c';
  padded(out, s, std::string_view(body, len), bodylen, prefix, zeropad);
}

}  // namespace

std::string formattemplate(std::string_view tpl, std::span<const FmtArg> args) {
  Steps steps(tpl, args.size());
  Out out;
  Step step;
  while (!out.full() && steps.next(&step)) {
    out.put(step.plain);
    if (!step.converts) continue;
    if (step.conv.conv == '%') {
      out.put("%");
    } else if (step.arg == kNoArgument) {
      out.put(steps.text(step));
    } else if (!args[step.arg].isnumber) {
      astext(out, step.conv, args[step.arg].text);
    } else if (step.conv.conv == 's') {
      // The argument's kind outranks the letter: a number under "%s" prints in decimal, and a text
      // under "%d" prints as text.
      astext(out, step.conv, std::to_string(args[step.arg].number));
    } else {
      asinteger(out, step.conv, args[step.arg].number);
    }
  }
  // A "%c" given 0 puts a NUL into the output; the result ends there, as a C string would.
  std::size_t nul = out.text.find('\0');
  if (nul != std::string::npos) out.text.resize(nul);
  return std::move(out.text);
}

// Offsets count from the start of tpl. The walk does not stop at the output's capacity, so
// conversions too far along to be shown are listed too.
std::vector<LiteralConversion> literalconversions(std::string_view tpl,
                                                  std::span<const FmtArg> args) {
  std::vector<LiteralConversion> literal;
  Steps steps(tpl, args.size());
  Step step;
  while (steps.next(&step))
    if (step.converts && step.conv.conv != '%' && step.arg == kNoArgument)
      literal.push_back({step.at, std::string(steps.text(step))});
  return literal;
}

// Indexes of text arguments longer than their precision: "%.3s" given "abcd" is listed, given
// "abc" it is not. Arguments are dealt out once and in order, so the indexes ascend without
// repeats.
std::vector<std::size_t> cutarguments(std::string_view tpl, std::span<const FmtArg> args) {
  std::vector<std::size_t> cut;
  Steps steps(tpl, args.size());
  Step step;
  while (steps.next(&step)) {
    if (step.arg == kNoArgument || args[step.arg].isnumber || step.conv.precision < 0) continue;
    if (args[step.arg].text.size() > static_cast<std::size_t>(step.conv.precision))
      cut.push_back(step.arg);
  }
  return cut;
}

}  // namespace clanrank
