// clanrank: ranks a BBS's groups by uploaded bytes, all-time and this week.
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "disk/fileio.h"
#include "run/messages.h"
#include "run/run.h"

namespace {

// The scan's thread count: one per core, up to a cap. CLANRANK_THREADS
// forces it, for the benchmark and for tests; it is no setting of the tool.
unsigned scanthreads() {
  unsigned threads = clanrank::defaultscanthreads();
  if (const char* forced = std::getenv("CLANRANK_THREADS")) {
    unsigned n = 0;
    const char* end = forced + std::strlen(forced);
    auto [stop, ec] = std::from_chars(forced, end, n);
    if (ec == std::errc{} && stop == end && n >= 1 && n <= 64) threads = n;
  }
  return threads;
}

// How the scan reads: CLANRANK_SCAN=uring or threads forces one way, for
// the benchmark and for tests; it is no setting of the tool either.
clanrank::ScanPath scanpath() {
  const char* forced = std::getenv("CLANRANK_SCAN");
  if (!forced) return clanrank::ScanPath::automatic;
  if (std::strcmp(forced, "uring") == 0) return clanrank::ScanPath::uring;
  if (std::strcmp(forced, "threads") == 0) return clanrank::ScanPath::threads;
  return clanrank::ScanPath::automatic;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    clanrank::RunState rs;
    clanrank::RunEnv env;
    env.root = std::getenv("BRINDLEX");
    env.threads = scanthreads();
    env.scanpath = scanpath();
    std::span<const char* const> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    return clanrank::runclanrank(args, env, &rs);
  } catch (const std::bad_alloc&) {
    // Memory short anywhere, worker threads included: one line, status 1.
    clanrank::warnline(clanrank::msg::cantgoon(ENOMEM));
    return 1;
  } catch (const std::exception& e) {
    clanrank::warnline(clanrank::msg::stopped(e.what()));
    return 1;
  } catch (...) {
    clanrank::warnline(clanrank::msg::kStoppedUnknown);
    return 1;
  }
}
