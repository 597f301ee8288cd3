// clanrank: ranks a BBS's groups by uploaded bytes, all-time and this week.
#include <cstdlib>
#include <exception>

#include "common/fileio.h"
#include "run/run.h"

int main(int argc, char** argv) {
  try {
    clanrank::RunState rs;
    clanrank::RunEnv env;
    env.root = std::getenv("BRINDLEX");
    std::span<const char* const> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    return clanrank::runclanrank(args, env, &rs);
  } catch (const std::exception& e) {
    clanrank::warnline(std::string("clanrank: ") + e.what());
    return 1;
  }
}
