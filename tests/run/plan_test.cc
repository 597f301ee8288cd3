// The plan of a run lists every effect it will have, in order, and is made
// with no disk at all: a first run, a week in progress, a week's end with
// and without -w, --week and --json. A row names the installation and the
// effects, each as "kind role path" with '@' for the root and the indices
// of what it needs ("+" done, "-" not done).
#include "run/plan.h"

#include <gtest/gtest.h>

#include "contentbytes.h"
#include "run/cmdline.h"
#include "run/paths.h"
#include "stats/weekhistory.h"
#include "testutil.h"

namespace clanrank {
namespace {

using testutil::Install;

const std::int32_t kMonday = testutil::day("2026-12-21");
const std::int32_t kWednesday = testutil::day("2026-12-23");
const std::int32_t kNextMonday = testutil::day("2026-12-28");

struct Quiet : Findings {
  void note(std::string_view, std::string_view) override {}
  void warn(std::string_view, std::string_view line) override { lines.emplace_back(line); }
  void fail(std::string_view, std::string_view line) override { lines.emplace_back(line); }
  void lost(std::string_view, std::string_view line) override { lines.emplace_back(line); }
  void remind(std::string_view, std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

const char* rolename(Role role) {
  static const char* const kNames[] = {
      "configuration", "userbase", "usersdir", "weekbase", "grouptable", "alltime", "weekly",
      "weeksdir",      "keptweek", "json",     "command",  "log",        "note"};
  return kNames[static_cast<int>(role)];
}

std::string kindof(const Effect& e) {
  const char* const kKinds[] = {"read", "write", "commit", "makedir", "command", "log", "note"};
  std::string kind = kKinds[e.what.index()];
  if (const auto* w = std::get_if<Write>(&e.what); w && w->staged) kind = "stage";
  return kind;
}

std::vector<std::string> described(const Plan& plan, const std::string& root) {
  std::vector<std::string> lines;
  for (const Effect& e : plan.effects) {
    std::string path = effectpath(e);
    if (path.rfind(root, 0) == 0) path = "@" + path.substr(root.size());
    if (const auto* r = std::get_if<Read>(&e.what); r && !r->entries.empty()) {
      for (const std::string& name : r->entries)  // one effect, each entry weighed
        lines.push_back(std::string("read ") + rolename(e.role) + " " + path + "/" + name);
      continue;
    }
    std::string line = kindof(e) + " " + rolename(e.role) + (path.empty() ? "" : " " + path);
    for (const Need& n : e.needs)
      line += std::string(" ") + (n.done ? "+" : "-") + std::to_string(n.effect);
    lines.push_back(line);
  }
  return lines;
}

// Three users, two in one group, a base from Monday 2026-12-21 (or none).
void board(Install& in, bool base = true) {
  in.users({{.ulbytes = 5000, .stamp = 1}, {.ulbytes = 3000, .stamp = 2}, {.stamp = 3}});
  if (base) in.weekbase(kMonday, {{.ulbytes = 1000, .stamp = 1}, {.stamp = 2}, {.stamp = 3}});
  in.group(0, "Elite\n");
  in.group(1, "elite\n");
  in.config("MSGCOM 'echo %t'\n");
  testutil::makedirs(in.path("data/weeks"));
}

struct Made {
  bool ok = false;
  Plan plan;
  RunState rs;
  Quiet f;
};

void make(const Install& in, std::vector<const char*> args, std::int32_t today, Made* m) {
  std::string err;
  ASSERT_TRUE(parseargs(args, &m->rs.options, &err)) << err;
  Paths paths;
  ASSERT_TRUE(runpaths(in.root(), m->rs.options, &paths, &err)) << err;
  testutil::pinnedday = today;
  PlanSetup setup;
  setup.today = today;
  setup.clock = testutil::pinnedclock;
  setup.pathvar = "/usr/bin:/bin";
  m->ok = m->rs.options.week ? makeweekplan(paths, setup, &m->rs, m->f, &m->plan)
                             : makeplan(paths, setup, &m->rs, m->f, &m->plan);
}

const std::vector<std::string> kInputs = {
    "read configuration @/configs/bx-clanrank.cfg", "read userbase @/data/userbase.dat",
    "read weekbase @/data/clanrank.week", "read usersdir @/users"};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Plan, EveryEffectInItsOrder) {
  // Each weekly .txt in two versions: the whole report when the .gfx
  // (effect n) was written, its header alone when it was refused.
  auto weeklypair = [](int gfx) {
    return std::vector<std::string>{"write weekly @/week.gfx",
                                    "write weekly @/week.txt +" + std::to_string(gfx),
                                    "write weekly @/week.txt -" + std::to_string(gfx)};
  };
  const std::vector<std::string> alltime = {"write grouptable @/data/clanrank.dat",
                                            "write alltime @/all.gfx", "write alltime @/all.txt"};
  const std::vector<std::string> keptweeks = {"read weeksdir @/data/weeks",
                                              "read keptweek @/data/weeks/2026-12-14"};
  struct Case {
    const char* what;
    bool base;
    std::vector<const char*> args;  // "@name" is a path below the root
    std::int32_t today;
    std::vector<std::string> effects;
  };
  // A row's fields on as few lines as they fit, so the table reads as one.
  // clang-format off
  const Case cases[] = {
      {"a first run writes the week base first", false, {"-o", "@all", "-w", "@week"}, kWednesday,
       plus(plus(plus(kInputs, {"write weekbase @/data/clanrank.week"}), alltime),
            weeklypair(8))},
      {"a week in progress", true, {"-o", "@all", "-w", "@week"}, kWednesday,
       plus(plus(kInputs, alltime), weeklypair(7))},
      {"the week's end", true, {"-o", "@all", "-w", "@week"}, kNextMonday,
       plus(plus(plus(plus(kInputs, keptweeks), alltime), weeklypair(9)),
            {"makedir weeksdir @/data/weeks", "write keptweek @/data/weeks/2026-12-21 +12",
             "stage weekbase @/data/clanrank.week", "command command +14 +9",
             "commit weekbase +14", "log log +16"})},
      {"the week's end without -w", true, {"-o", "@all"}, kNextMonday,
       plus(plus(plus(kInputs, keptweeks), alltime),
            {"makedir weeksdir @/data/weeks", "write keptweek @/data/weeks/2026-12-21 +9",
             "stage weekbase @/data/clanrank.week", "note note +11", "commit weekbase +11",
             "log log +13"})},
      {"--json reads the kept weeks", true, {"-o", "@all", "--json", "@r.json"}, kWednesday,
       plus(plus(plus(kInputs, keptweeks), alltime), {"write json @/r.json"})},
      {"--week", true, {"--week", "last", "-w", "@last", "--json", "@r.json"}, kWednesday,
       plus(plus({"read configuration @/configs/bx-clanrank.cfg"}, keptweeks),
            {"write weekly @/last.gfx", "write weekly @/last.txt", "write json @/r.json"})},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install in;
    board(in, c.base);
    const std::int32_t first = testutil::day("2026-12-14");
    testutil::writefile(in.path("data/weeks/2026-12-14"),
                        testutil::keptweekbytes(first, first + 6, first + 7, {}));
    std::vector<std::string> args;
    for (const char* a : c.args) args.push_back(a[0] == '@' ? in.path(a + 1) : a);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    Made m;
    make(in, argv, c.today, &m);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(described(m.plan, in.root()), c.effects);
  }
}

// What the writes will put in the files is in the plan already: the week
// base dated when it is written, the kept week of the week that ended.
TEST(Plan, TheWritesCarryTheirContent) {
  Install in;
  board(in);
  Made m;
  const std::string all = in.path("all"), weekly = in.path("week");
  make(in, {"-o", all.c_str(), "-w", weekly.c_str()}, kNextMonday, &m);
  ASSERT_TRUE(m.ok);
  const auto& base = std::get<Write>(m.plan.effects[13].what);
  testutil::pinnedday = kNextMonday + 1;  // the run crossed midnight before it wrote the base
  EXPECT_EQ(testutil::bytesof(base.content),
            testutil::le(static_cast<std::uint32_t>(kNextMonday + 1), 4) +
                testutil::weekbytes({.ulbytes = 5000, .stamp = 1}) +
                testutil::weekbytes({.ulbytes = 3000, .stamp = 2}) +
                testutil::weekbytes({.stamp = 3}));
  testutil::pinnedday = kNextMonday + 2;  // produced again, the same bytes
  EXPECT_EQ(testutil::bytesof(base.content).substr(0, 4),
            testutil::le(static_cast<std::uint32_t>(kNextMonday + 1), 4));
  const auto& kept = std::get<Write>(m.plan.effects[12].what);
  KeptWeek week;
  int err = 0;
  ASSERT_TRUE(decodekeptweek(testutil::bytesof(kept.content), &week, &err)) << err;
  EXPECT_EQ(week.first, kMonday);
  EXPECT_EQ(week.closed, kNextMonday);
  ASSERT_EQ(week.table.gt.size(), 1u);
  EXPECT_EQ(week.table.gt[0].wulbytes, 4000u + 3000u);
  const auto& command = std::get<Command>(m.plan.effects[14].what);
  EXPECT_EQ(command.command, "echo " + weekly + ".txt");
  EXPECT_EQ(std::get<Log>(m.plan.effects[16].what).line,
            "week 2026-12-21 to 2026-12-27 ended: 1 group ranked");
}

}  // namespace
}  // namespace clanrank
