#include "inprocess.h"

#include <gtest/gtest.h>

#include "run/run.h"

namespace testutil {

Result runinprocess(const std::vector<std::string>& args, const std::string& root,
                    std::int32_t today, std::chrono::milliseconds lockwait,
                    const clanrank::FaultPlan* faults, clanrank::FaultCounts* counts,
                    clanrank::Runner* runner) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  pinnedday = today;
  clanrank::RunState rs;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Result r;
  clanrank::FaultSys sys(faults ? *faults : clanrank::FaultPlan{}, counts);
  clanrank::RunEnv env{.root = root.c_str(),
                       .clock = pinnedclock,
                       .lockwait = lockwait,
                       .sys = &sys,
                       .runner = runner,
                       .leavecwd = true};
  r.status = clanrank::runclanrank(argv, env, &rs);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

}  // namespace testutil
