// A week's-end run killed at every one of its disk calls, and one whose
// disk fills up at every one of its writes, with each output either
// replaced or (having a second hard link) written in place; the kept week,
// new at the week's end, is always created. Whatever
// happens, every output is wholly old or wholly new (a file written in
// place may be torn only while a journal that repairs it is there), the
// next run leaves every file new and nothing of its own behind, and the
// week is posted once, or twice when the kill fell between the command and
// the new week base.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "faults.h"
#include "fixtures.h"
#include "inprocess.h"
#include "testutil.h"

namespace {

using testutil::Install;
using testutil::Result;

using testutil::kNextMondayDay;
const std::int32_t kMonday = testutil::kMondayDay;

// What a test reads of a file that is not there.
const std::string kAbsent = "(absent)";

// The outputs, in the order a run writes them, with what they held before.
struct Output {
  const char* path;  // relative to the installation
  const char* what;
  std::string old;  // kAbsent for a file the week's end creates
};

std::vector<testutil::User> users() {
  std::vector<testutil::User> list;
  for (std::uint32_t n = 0; n < 6; ++n) list.push_back({.ulbytes = 500 + 100 * n, .stamp = n + 1});
  return list;
}

std::string oldbase() {
  std::string bytes = testutil::le(static_cast<std::uint32_t>(kMonday), 4);
  for (testutil::User u : users()) {
    u.ulbytes -= 40;
    bytes += testutil::weekbytes(u);
  }
  return bytes;
}

const std::vector<Output>& outputs() {
  static const std::vector<Output> list = {
      {"data/clanrank.dat", "group table",
       testutil::groupbytes("Gone", 9, 9, 1, 1, 0, 1) +
           testutil::groupbytes("Old", 5, 5, 1, 1, 1, 2)},
      {"display/all.gfx", "all-time .gfx", "old all-time ansi\n"},
      {"display/all.txt", "all-time .txt", "old all-time plain\n"},
      {"display/week.gfx", "weekly .gfx", "old weekly ansi\n"},
      {"display/week.txt", "weekly .txt", "old weekly plain\n"},
      {"data/weeks/2026-12-21", "kept week", kAbsent},
      {"data/clanrank.week", "week base", oldbase()},
  };
  return list;
}
constexpr std::size_t kKeptWeek = 5, kWeekBase = 6;

std::string contents(const Install& in, const std::string& rel) {
  return testutil::exists(in.path(rel)) ? in.read(rel) : kAbsent;
}

// Which outputs have a second link, one bit each in the order above; the
// kept week, not there before, has none.
struct Layout {
  const char* what;
  unsigned inplace;
  const char* name;  // the test's, one per layout, so each has a timeout of its own
};
const Layout kLayouts[] = {
    {"all replaced", 0, "AllReplaced"},
    {"all in place", 0b1011111, "AllInPlace"},
    {"table, all-time .gfx, weekly .txt in place", 0b0010011, "SomeInPlace"},
    {"all-time .txt, weekly .gfx, week base in place", 0b1001100, "OthersInPlace"},
};

void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.what;
}

class Kills : public ::testing::TestWithParam<Layout> {};

bool inplace(const Layout& layout, std::size_t i) {
  return (layout.inplace >> i & 1) != 0;
}

std::string linkof(std::size_t i) {
  return "links/" + std::to_string(i);
}

// An installation at the week's end, with every output in its old state.
void endedweek(Install& in, const Layout& layout) {
  in.users(users());
  in.group(0, "Elite\n");
  in.group(2, "Elite\n");
  in.group(3, "Couriers\n");
  in.config("MSGCOM 'echo posted >>" + in.path("posts") + "'\n");
  testutil::makedirs(in.path("display"));
  testutil::makedirs(in.path("links"));
  for (std::size_t i = 0; i < outputs().size(); ++i) {
    if (outputs()[i].old == kAbsent) continue;
    testutil::writefile(in.path(outputs()[i].path), outputs()[i].old);
    if (inplace(layout, i)) {
      EXPECT_EQ(::link(in.path(outputs()[i].path).c_str(), in.path(linkof(i)).c_str()), 0);
    }
  }
}

std::vector<std::string> args(const Install& in) {
  return {"-o", in.path("display/all"), "-w", in.path("display/week")};
}

Result weekend(const Install& in, const clanrank::FaultPlan* faults = nullptr,
               clanrank::FaultCounts* counts = nullptr) {
  return testutil::runinprocess(args(in), in.root(), kNextMondayDay, std::chrono::minutes(1),
                                faults, counts);
}

// The run, in a forked child that a planned kill ends; its exit status.
int killedweekend(const Install& in, long call) {
  pid_t pid = testutil::forkchild();
  if (pid == 0) {
    const clanrank::FaultPlan plan{.any = call, .kill = true};
    ::_exit(weekend(in, &plan).status);
  }
  return testutil::waitchild(pid).code();
}

// The bytes of every output after a clean run, and the run's disk calls;
// and after a second run the same day, when the new week has begun (its
// group table and weekly reports start from nothing).
struct Clean {
  std::vector<std::string> bytes;
  std::vector<std::string> begun;
  clanrank::FaultCounts counts;
};

std::vector<std::string> bytesof(const Install& in) {
  std::vector<std::string> bytes;
  for (const Output& out : outputs()) bytes.push_back(contents(in, out.path));
  return bytes;
}

Clean cleanrun(const Layout& layout) {
  Install in;
  endedweek(in, layout);
  Clean clean;
  const clanrank::FaultPlan none;
  Result r = weekend(in, &none, &clean.counts);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(in.read("posts"), "posted\n");
  clean.bytes = bytesof(in);
  for (std::size_t i = 0; i < outputs().size(); ++i) {
    EXPECT_NE(clean.bytes[i], outputs()[i].old) << outputs()[i].what;
    if (inplace(layout, i)) {
      EXPECT_EQ(in.read(linkof(i)), clean.bytes[i]) << outputs()[i].what;
    }
  }
  EXPECT_EQ(weekend(in).status, 0);
  clean.begun = bytesof(in);
  EXPECT_EQ(clean.begun[kWeekBase], clean.bytes[kWeekBase]);
  EXPECT_EQ(clean.begun[kKeptWeek], clean.bytes[kKeptWeek]);
  EXPECT_NE(clean.begun[3], clean.bytes[3]);
  EXPECT_EQ(in.read("posts"), "posted\n");
  return clean;
}

bool runfile(const std::string& name) {
  return name.rfind(".clanrank-", 0) == 0 && (name.ends_with(".tmp") || name.ends_with(".journal"));
}

// The journals in data/: the target each names (the path at byte 52, its
// length at byte 48) and whether it is committed (the state at byte 12).
std::map<std::string, bool> journaled(const Install& in) {
  std::map<std::string, bool> targets;
  for (const std::string& name : testutil::listdir(in.path("data"))) {
    if (!runfile(name) || !name.ends_with(".journal")) continue;
    const std::string j = in.read("data/" + name);
    if (j.size() < 52) continue;
    std::size_t len = 0;
    for (int b = 3; b >= 0; --b) len = len << 8 | static_cast<unsigned char>(j[48 + b]);
    targets[j.substr(52, len)] = j[12] == 1;
  }
  return targets;
}

std::size_t posts(const Install& in) {
  if (!testutil::exists(in.path("posts"))) return 0;
  const std::string text = in.read("posts");
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find("posted\n", at)) != std::string::npos; at += 7) ++n;
  return n;
}

// Every output, and its second link, as `expected`; nothing of a run's
// own left.
void expectall(const Install& in, const Layout& layout, const std::vector<std::string>& expected) {
  for (std::size_t i = 0; i < outputs().size(); ++i) {
    EXPECT_EQ(contents(in, outputs()[i].path), expected[i]) << outputs()[i].what;
    if (inplace(layout, i)) {
      EXPECT_EQ(in.read(linkof(i)), expected[i]) << outputs()[i].what;
    }
  }
  for (const char* dir : {"data", "data/weeks", "display"})
    for (const std::string& name : testutil::listdir(in.path(dir)))
      EXPECT_FALSE(runfile(name)) << dir << "/" << name;
}

// Every output, and its second link, wholly old or wholly new, but for
// those a journal in data/ names: those the next run repairs first.
void expectoldornew(const Install& in, const Layout& layout, const Clean& clean) {
  const std::map<std::string, bool> repairs = journaled(in);
  for (std::size_t i = 0; i < outputs().size(); ++i) {
    const Output& out = outputs()[i];
    if (repairs.count(in.path(out.path)) != 0) continue;
    const std::string now = contents(in, out.path);
    EXPECT_TRUE(now == out.old || now == clean.bytes[i]) << out.what << ": torn";
    if (inplace(layout, i)) {
      EXPECT_EQ(in.read(linkof(i)), now) << out.what;
    }
  }
}

// After each kill: every file old or new (or journaled); then a run whose
// disk is full from its first write, so that it only repairs what the
// killed run left: no journal stays and every file is old or new; then a
// normal run, after which every file is new. The killed run either put the
// new week in place (or left it to a committed journal), and the last run
// writes the begun week's files and posts nothing; or it did not, and the
// last run posts the week.
TEST_P(Kills, AtEveryCallOfAWeeksEndEveryFileStaysOldOrNew) {
  const clanrank::FaultPlan full{.write = 1, .err = ENOSPC, .persistent = true};
  {
    const Layout& layout = GetParam();
    SCOPED_TRACE(layout.what);
    const Clean clean = cleanrun(layout);
    ASSERT_GT(clean.counts.any, 6);
    for (long call = 1; call <= clean.counts.any; ++call) {
      SCOPED_TRACE("killed at call " + std::to_string(call));
      Install in;
      endedweek(in, layout);
      ASSERT_EQ(killedweekend(in, call), 137);
      expectoldornew(in, layout, clean);
      const std::size_t killedposts = posts(in);
      EXPECT_LE(killedposts, 1u);

      EXPECT_EQ(weekend(in, &full).status, 1);
      EXPECT_TRUE(journaled(in).empty());
      expectoldornew(in, layout, clean);
      EXPECT_EQ(posts(in), killedposts);

      Result next = weekend(in);
      EXPECT_EQ(next.status, 0) << next.err;
      const bool begun = bytesof(in) == clean.begun;
      expectall(in, layout, begun ? clean.begun : clean.bytes);
      EXPECT_EQ(posts(in), begun ? 1u : killedposts + 1);
    }
  }
}

// What a full disk at output `i` says. The kept week is only warned of,
// and the disk stays full for the week base after it.
std::string fullmessage(const Install& in, std::size_t i) {
  const std::string path = in.path(outputs()[i].path);
  const std::string why = ": No space left on device\n";
  const std::string base =
      "clanrank: Can't write weekbase " + in.path(outputs()[kWeekBase].path) + why;
  if (i == 0) return "Can't generate clanrank!" + why;  // the historic message, unprefixed
  if (i == kWeekBase) return base;
  if (i == kKeptWeek) return "clanrank: Can't keep the finished week in " + path + why + base;
  return "clanrank: Can't write report " + path + why;
}

// Which output met the full disk, by what the run said; outputs().size()
// when none did.
std::size_t failedoutput(const Install& in, const Result& r) {
  std::size_t at = 0;
  while (at < outputs().size() && r.err != fullmessage(in, at)) ++at;
  return at;
}

// From the k-th write on, the disk is full. The outputs before the one that
// met it are new, it and those after it old; only the kept week's and the
// week base's failures let the run go on (status 0), and post nothing; once
// there is room again, the next run makes everything new and posts the
// week once.
//
// A write in place that fails in its last step, overwriting room already
// reserved (which a real disk does not refuse), leaves a committed journal:
// the file is still old and the next run finishes it. At the week base the
// command had run then, so the week is posted by the full run, not again.
TEST_P(Kills, ADiskFullFromEveryWriteOnKeepsTheOldFiles) {
  {
    const Layout& layout = GetParam();
    SCOPED_TRACE(layout.what);
    const Clean clean = cleanrun(layout);
    std::vector<bool> met(outputs().size(), false);
    std::size_t last = 0;
    for (long write = 1; write <= clean.counts.write; ++write) {
      SCOPED_TRACE("full from write " + std::to_string(write));
      Install in;
      endedweek(in, layout);
      const clanrank::FaultPlan full{.write = write, .err = ENOSPC, .persistent = true};
      Result r = weekend(in, &full);
      const std::size_t at = failedoutput(in, r);
      ASSERT_LT(at, outputs().size()) << "status " << r.status << ": " << r.err;
      EXPECT_GE(at, last) << "the outputs are written in order";
      last = at;
      met[at] = true;
      const bool base = at == kWeekBase;
      EXPECT_EQ(r.status, at >= kKeptWeek ? 0 : 1);
      for (std::size_t i = 0; i < outputs().size(); ++i) {
        EXPECT_EQ(contents(in, outputs()[i].path), i < at ? clean.bytes[i] : outputs()[i].old)
            << outputs()[i].what;
        if (inplace(layout, i)) {
          EXPECT_EQ(in.read(linkof(i)), contents(in, outputs()[i].path)) << outputs()[i].what;
        }
      }
      const std::map<std::string, bool> left = journaled(in);
      const bool finishing = !left.empty();
      if (finishing) {
        EXPECT_TRUE(inplace(layout, at));
        EXPECT_EQ(left, (std::map<std::string, bool>{{in.path(outputs()[at].path), true}}));
      }
      EXPECT_EQ(posts(in), finishing && base ? 1u : 0u);

      Result next = weekend(in);
      EXPECT_EQ(next.status, 0) << next.err;
      if (finishing) {
        EXPECT_EQ(next.err.rfind("clanrank: finished the interrupted write of " +
                                     in.path(outputs()[at].path) + " (",
                                 0),
                  0u)
            << next.err;
      } else {
        EXPECT_EQ(next.err, "");
      }
      expectall(in, layout, finishing && base ? clean.begun : clean.bytes);
      EXPECT_EQ(posts(in), 1u);
    }
    for (std::size_t i = 0; i < outputs().size(); ++i)
      EXPECT_TRUE(met[i]) << outputs()[i].what << ": no write of it met the full disk";
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Kills, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& layout) {
                           return std::string(layout.param.name);
                         });

}  // namespace
