// The real binary with its address space capped (prlimit --as): short of
// memory anywhere, in the main thread, in a scan worker or while the JSON
// document is made, a run either completes or stops with one "clanrank: "
// line and status 1; it never aborts (status 134) or dies of a signal, and
// it leaves no file torn. A configuration far beyond the size the program
// reads is refused before any of it is read.
//
// The scan has no seam through which a worker can be made to fail; this is
// where a worker's failure to allocate is met, among the others.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// Any sanitizer reserves more address space than a cap allows: the address
// sanitizer preset says so, the thread sanitizer's build shows it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = CLANRANK_SANITIZED;
#endif

using testutil::Install;
using testutil::Result;

constexpr std::size_t kUsers = 100'000;
constexpr long kMB = 1000 * 1000;

// Runs the binary under `prlimit --as=bytes` with BRINDLEX=root and the
// scan's thread count forced.
Result runlimited(long bytes, const std::vector<std::string>& args, const std::string& root,
                  unsigned threads) {
  std::vector<std::string> argv = {"/usr/bin/prlimit", "--as=" + std::to_string(bytes), "--",
                                   CLANRANK_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = testutil::runenvironment(root);
  env.push_back("CLANRANK_THREADS=" + std::to_string(threads));
  return testutil::Running(testutil::Running::Exactly{}, argv, env).wait();
}

// 100,000 users, a few hundred of them in groups.
void bigboard(Install& in) {
  std::string base;
  base.reserve(kUsers * 316);
  for (std::uint32_t n = 0; n < kUsers; ++n)
    base += testutil::userbytes({.ulbytes = 1000 + n * 7ull, .ulfiles = 1, .stamp = n + 1});
  testutil::writefile(in.path("data/userbase.dat"), base);
  for (int n = 0; n < static_cast<int>(kUsers); n += 331)
    in.group(n, "Group " + std::to_string(n % 40) + "\n");
}

const char* const kOutputs[] = {"data/clanrank.dat", "data/clanrank.week", "all.gfx",
                                "all.txt",           "week.gfx",           "week.txt"};

std::vector<std::string> outputs(const Install& in) {
  std::vector<std::string> bytes;
  for (const char* f : kOutputs) bytes.push_back(in.read(f));
  return bytes;
}

std::size_t lines(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(Limits, ShortOfMemoryARunCompletesOrStopsWithOneLine) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any cap";
  Install in;
  bigboard(in);
  const std::vector<std::string> args = {"-o", in.path("all"), "-w", in.path("week")};
  // Every run computes the same files (the first creates this week's base),
  // so whatever a run leaves must be these bytes, whole.
  Result first = testutil::runbinary(args, in.root());
  ASSERT_EQ(first.status, 0) << first.err;
  const std::vector<std::string> whole = outputs(in);
  ASSERT_NE(whole[4].find("Group"), std::string::npos);

  // The serial scan, from just above what the loader needs (about 7 MB)
  // to plenty; and eight workers, whose stacks alone take 64 MB: caps from
  // where the threads cannot all start, through where they start and then
  // one of them, or the main thread, finds no memory, to where the run
  // completes; 2 MB apart, so that every step between is met.
  std::vector<std::pair<long, unsigned>> table;
  for (long cap : {10 * kMB, 12 * kMB, 14 * kMB, 16 * kMB, 20 * kMB, 40 * kMB, 120 * kMB})
    table.push_back({cap, 1});
  for (long cap = 40 * kMB; cap <= 120 * kMB; cap += 2 * kMB) table.push_back({cap, 8});
  int completed = 0, stopped = 0;
  for (auto [cap, threads] : table) {
    SCOPED_TRACE(std::to_string(cap / kMB) + " MB, " + std::to_string(threads) + " threads");
    Result r = runlimited(cap, args, in.root(), threads);
    if (r.status == 0) {
      ++completed;
      EXPECT_EQ(r.err, "");
    } else {
      ++stopped;
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.err.rfind("clanrank: ", 0), 0u) << r.err;
      EXPECT_EQ(lines(r.err), 1u) << r.err;
    }
    EXPECT_EQ(outputs(in), whole);
    for (const std::string& name : testutil::listdir(in.path("data")))
      EXPECT_EQ(name.rfind(".clanrank-", 0), std::string::npos) << name;
  }
  // The table reaches both ends: caps a run cannot live with, and caps it can.
  EXPECT_GT(stopped, 0);
  EXPECT_GT(completed, 0);
}

// Three hundred kept weeks of 200 groups (3.6 MB of files) for --json, on a
// board of a few users: the document's making takes most of the memory.
void keptyears(Install& in) {
  in.users({{.ulbytes = 10, .stamp = 1}, {.ulbytes = 20, .stamp = 2}});
  in.group(0, "Group 1\n");
  testutil::makedirs(in.path("data/weeks"));
  const std::int32_t newest = testutil::day("2026-12-14");
  for (std::int32_t w = 0; w < 300; ++w) {
    std::vector<testutil::KeptGroup> groups;
    for (std::uint64_t g = 0; g < 200; ++g)
      groups.push_back({.name = "Group " + std::to_string(g),
                        .ulbytes = 1000000 * (300 - w) + g,
                        .wulbytes = (g * 7919 + w * 104729) % 100000 + 1});
    const std::int32_t monday = newest - 7 * w;
    char name[16];
    const std::time_t seconds = std::time_t{monday} * 86400;
    std::tm tm{};
    ASSERT_TRUE(::gmtime_r(&seconds, &tm) != nullptr);
    ASSERT_EQ(std::strftime(name, sizeof name, "%Y-%m-%d", &tm), 10u);
    testutil::writefile(in.path("data/weeks/") + name,
                        testutil::keptweekbytes(monday, monday + 6, monday + 7, groups));
  }
}

// Short of memory while the JSON document is made and written, a run still
// completes or stops with one line; the document it leaves is whole.
TEST(Limits, ShortOfMemoryTheJsonDocumentIsWholeOrNotWritten) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any cap";
  Install in;
  keptyears(in);
  const std::string json = in.path("rankings.json");
  const std::vector<std::string> args = {"-o", in.path("all"), "--json", json};
  int completed = 0;
  for (long cap = 8 * kMB; cap <= 24 * kMB; cap += kMB) {
    SCOPED_TRACE(std::to_string(cap / kMB) + " MB");
    Result r = runlimited(cap, args, in.root(), 1);
    if (r.status == 0) {
      ++completed;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.err.rfind("clanrank: ", 0), 0u) << r.err;
      EXPECT_EQ(lines(r.err), 1u) << r.err;
    }
    if (testutil::exists(json)) {
      const std::string doc = in.read("rankings.json");
      EXPECT_TRUE(doc.ends_with("}\n"));
      const auto parsed = nlohmann::json::parse(doc, nullptr, false);
      ASSERT_FALSE(parsed.is_discarded());
      EXPECT_EQ(parsed["weeks"].size(), 300u);
    }
    for (const std::string& name : testutil::listdir(in.path(".")))
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
  EXPECT_GT(completed, 0);
}

// A configuration of 3 GB (sparse: it costs no disk) is refused from its
// size alone, at once and without the memory it would take to read.
TEST(Limits, HugeConfigurationIsRefusedUnread) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any cap";
  Install in;
  in.users({{.ulbytes = 5}});
  const std::string config = in.path("configs/bx-clanrank.cfg");
  ASSERT_EQ(::truncate(config.c_str(), 3ll << 30), 0);
  const auto start = std::chrono::steady_clock::now();
  Result r = runlimited(200 * kMB, {"-o", in.path("all")}, in.root(), 1);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "clanrank: Can't read configfile " + config + ": File too large\n");
  EXPECT_LT(took, std::chrono::milliseconds(500));
  EXPECT_FALSE(testutil::exists(in.path("all.gfx")));
  EXPECT_FALSE(testutil::exists(in.path("data/clanrank.dat")));
}

}  // namespace
