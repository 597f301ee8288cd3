#include "inprocess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "run/run.h"

namespace testutil {

namespace {

// Standard output or error sent to a file below the test's root until
// taken back. Not googletest's capture, whose files go to /tmp itself and
// stay there when a forked child that captures dies mid-run, as the kill
// tests' children do by design.
class Captured {
 public:
  Captured(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    std::fflush(nullptr);
    saved_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file >= 0) {
      (void)::dup2(file, fd);
      (void)::close(file);
    }
  }
  ~Captured() { (void)take(); }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;

  std::string take() {
    if (saved_ < 0) return "";
    std::fflush(nullptr);
    (void)::dup2(saved_, fd_);
    (void)::close(saved_);
    saved_ = -1;
    return readfile(path_);
  }

 private:
  int fd_;
  std::string path_;
  int saved_ = -1;
};

}  // namespace

Result runinprocess(const std::vector<std::string>& args, const std::string& root,
                    std::int32_t today, std::chrono::milliseconds lockwait,
                    const clanrank::FaultPlan* faults, clanrank::FaultCounts* counts,
                    clanrank::Runner* runner) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  pinnedday = today;
  clanrank::RunState rs;
  TempDir io;
  Result r;
  clanrank::FaultSys sys(faults ? *faults : clanrank::FaultPlan{}, counts);
  clanrank::RunEnv env{.root = root.c_str(),
                       .clock = pinnedclock,
                       .lockwait = lockwait,
                       .sys = &sys,
                       .runner = runner,
                       .leavecwd = true};
  {
    Captured out(1, io / "out"), err(2, io / "err");
    r.status = clanrank::runclanrank(argv, env, &rs);
    r.err = err.take();
    r.out = out.take();
  }
  return r;
}

}  // namespace testutil
