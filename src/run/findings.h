// Where a run's findings go. The plan and its application report through
// one interface; the run and --check differ only in what they print:
//   - a run prints failures and warnings on standard error and nothing else,
//     so a run that succeeds with nothing to warn about stays silent;
//   - --check prints every finding as "subject: finding" on standard output
//     and ends with its verdict.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "disk/writerule.h"

namespace clanrank {

class Findings {
 public:
  virtual ~Findings() = default;
  // What --check says about the installation; a run says nothing.
  virtual void note(std::string_view subject, std::string_view text) = 0;
  // Something a sysop should know; the run goes on.
  virtual void warn(std::string_view subject, std::string_view line) = 0;
  // What stops the run (the line in perror form).
  virtual void fail(std::string_view subject, std::string_view line) = 0;
  // What costs the week's post though the run goes on (a program of the
  // end-of-week command that cannot be run): a run warns; --check counts
  // it as a failure.
  virtual void lost(std::string_view subject, std::string_view line) = 0;
  // A finding noted earlier that a run repeats as a warning at a week's end,
  // so that cron mails it once a week; --check has said it already.
  virtual void remind(std::string_view subject, std::string_view line) = 0;
  // How a file was (or would be) written.
  void wrote(std::string_view subject, const std::string& path, Method method);
};

class RunFindings : public Findings {
 public:
  void note(std::string_view, std::string_view) override {}
  void warn(std::string_view, std::string_view line) override;
  void fail(std::string_view, std::string_view line) override;
  void lost(std::string_view, std::string_view line) override;
  void remind(std::string_view, std::string_view line) override;
};

class CheckFindings : public Findings {
 public:
  explicit CheckFindings(std::FILE* out) : out_(out) {}
  void note(std::string_view subject, std::string_view text) override;
  void warn(std::string_view subject, std::string_view line) override;
  void fail(std::string_view subject, std::string_view line) override;
  void lost(std::string_view subject, std::string_view line) override;
  void remind(std::string_view, std::string_view) override {}
  bool failed() const { return failed_; }
  // The last line: whether a run would succeed. Returns the exit status.
  int verdict();

 private:
  std::FILE* out_;
  bool failed_ = false;
};

}  // namespace clanrank
