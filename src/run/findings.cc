/*
 * Splits findings two ways. RunFindings passes warnings, failures, losses and reminders alike to
 * warnline and drops notes. In CheckFindings, warn, fail and lost all end in note, which prints to
 * the FILE given at construction; fail also sets failed_. The flag is never cleared and verdict
 * reads it, so verdict has to come after the last finding.
 */
#include "run/findings.h"

#include "common/escape.h"
#include "disk/fileio.h"
#include "run/messages.h"

namespace clanrank {

namespace {
// A line of ours in a --check finding goes without its prefix.
std::string_view unprefixed(std::string_view line) {
  const std::string_view prefix = msg::kPrefix;
  return line.substr(0, prefix.size()) == prefix ? line.substr(prefix.size()) : line;
}
}  // namespace

void Findings::wrote(std::string_view subject, const std::string& path, Method method) {
  note(subject, msg::wrote(path, method));
}

void RunFindings::warn(std::string_view, std::string_view line) {
  warnline(line);
}

void RunFindings::fail(std::string_view, std::string_view line) {
  warnline(line);
}

void RunFindings::lost(std::string_view, std::string_view line) {
  warnline(line);
}

void RunFindings::remind(std::string_view, std::string_view line) {
  warnline(line);
}

void CheckFindings::note(std::string_view subject, std::string_view text) {
  // A message of several lines gives one finding each.
  for (std::size_t at = 0; at <= text.size();) {
    // The bound is <=, so an empty text still prints one line. A closing newline adds an empty
    // finding: "a\n" prints "a", then at is 2, equal to the size, and nothing is left to print
    // after the subject.
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = unprefixed(text.substr(at, end - at));
    std::fprintf(out_, "%.*s: %.*s\n", static_cast<int>(subject.size()), subject.data(),
                 static_cast<int>(line.size()), line.data());
    at = end + 1;
  }
}

void CheckFindings::warn(std::string_view subject, std::string_view line) {
  note(subject, line);
}

void CheckFindings::fail(std::string_view subject, std::string_view line) {
  failed_ = true;
  note(subject, line);
}

void CheckFindings::lost(std::string_view subject, std::string_view line) {
  fail(subject, line);
}

int CheckFindings::verdict() {
  note("check", msg::verdict(failed_));
  return failed_ ? 1 : 0;  // flushed by the caller, which answers for it
}

}  // namespace clanrank
