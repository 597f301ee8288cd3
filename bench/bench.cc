// clanrank_bench: times clanrank against the I/O floor on synthetic
// installations of several sizes and prints a table.
//
//   clanrank_bench [--dir DIR] [--runs R] [--users 1000,100000,1000000]
//                  [--groups 10,1000,50000]
//
// For each size the tree is generated afresh, both programs are run once to
// warm the cache, then R times each, alternating; the table shows medians,
// their ratio and clanrank's peak resident set size.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
  double seconds = 0;
  long maxrsskb = 0;
};

Sample run(std::vector<std::string> argv, const std::string& root = "") {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  if (!root.empty()) env.push_back("BRINDLEX=" + root);
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(s.data());
  for (auto& s : env) e.push_back(s.data());
  a.push_back(nullptr);
  e.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid;
  if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) {
    std::perror(a[0]);
    std::exit(1);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed with status %d\n", a[0], status);
    std::exit(1);
  }
  return {static_cast<double>(t1.tv_sec - t0.tv_sec) +
              static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e9,
          ru.ru_maxrss};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::vector<long> list(const std::string& text) {
  std::vector<long> out;
  std::stringstream s(text);
  for (std::string item; std::getline(s, item, ',');) out.push_back(std::atol(item.c_str()));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "bench-data";
  int runs = 5;
  std::vector<long> sizes = {1000, 100000, 1000000}, groupcounts = {10, 1000, 50000};
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i], val = argv[i + 1];
    if (opt == "--dir")
      dir = val;
    else if (opt == "--runs")
      runs = std::atoi(val.c_str());
    else if (opt == "--users")
      sizes = list(val);
    else if (opt == "--groups")
      groupcounts = list(val);
  }
  const std::string tree = dir + "/bbs";
  std::map<std::pair<long, long>, double> clanmedian;
  bool ok = true;

  std::printf(
      "| users | groups | generate s | floor median s | clanrank median s | ratio | peak RSS MiB | "
      "RSS budget MiB |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (long n : sizes) {
    (void)std::system(("rm -rf '" + tree + "' && mkdir -p '" + dir + "'").c_str());
    bool fresh = true;
    for (long g : groupcounts) {
      if (g > n) continue;
      std::vector<std::string> gen = {MKINSTALL, tree, std::to_string(n), std::to_string(g)};
      if (!fresh) gen.insert(gen.begin() + 1, "--names-only");
      Sample made = run(gen);
      fresh = false;
      const std::vector<std::string> clan = {CLANRANK, "-o", dir + "/all", "-w", dir + "/week"};
      run({FLOOR, tree});
      run(clan, tree);
      std::vector<double> floor, mine;
      long rss = 0;
      for (int r = 0; r < runs; ++r) {
        floor.push_back(run({FLOOR, tree}).seconds);
        Sample s = run(clan, tree);
        mine.push_back(s.seconds);
        rss = std::max(rss, s.maxrsskb);
      }
      double f = median(floor), c = median(mine);
      double rssmib = static_cast<double>(rss) / 1024,
             budget = (72.0 * static_cast<double>(n) + 16 * 1048576.0) / 1048576;
      clanmedian[{n, g}] = c;
      std::printf("| %ld | %ld | %.2f | %.4f | %.4f | %.3f | %.1f | %.1f |\n", n, g, made.seconds, f,
                  c, c / f, rssmib, budget);
      std::fflush(stdout);
      if (n >= 100000 && c / f > 1.15) ok = false;
      if (rssmib > budget) ok = false;
    }
  }
  for (long g : groupcounts) {
    auto small = clanmedian.find({100000, g}), large = clanmedian.find({1000000, g});
    if (small == clanmedian.end() || large == clanmedian.end()) continue;
    double growth = large->second / small->second;
    std::printf("growth 100,000 -> 1,000,000 users, %ld groups: %.2fx\n", g, growth);
    if (growth > 11) ok = false;
  }
  // Removing a million directories takes minutes: leave it to the background.
  (void)std::system(("mv '" + tree + "' '" + tree + ".old' && (rm -rf '" + tree + ".old' &)").c_str());
  std::printf("%s\n", ok ? "targets met" : "TARGETS MISSED");
  return ok ? 0 : 1;
}
