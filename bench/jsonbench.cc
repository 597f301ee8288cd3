// jsonbench: what `clanrank --json` costs as the kept weeks grow, and the
// current binary against an earlier one.
//
//   clanrank_jsonbench [--dir DIR] [--runs R] [--sizes WEEKSxGROUPS,...]
//                      [--old PATH]
//
// For each size an installation DIR/json-WEEKSxGROUPS is made (mkinstall:
// 1,000 users in 100 groups, a week base of this week; mkweeks: WEEKS kept
// weeks of GROUPS groups each) and kept for the next bench run, with a
// record DIR/json-WEEKSxGROUPS.made of the week it was made in; a tree
// made in another week, or without its record, is made again. Each binary
// runs once to warm the page cache, then R rounds (default 5) run every
// binary once, each round starting with another one. A run is `clanrank -o
// DIR/out-NAME --json DIR/out-NAME.json` on the tree; the table gives each
// binary's median wall time with the range, its peak RSS (the highest of
// its runs) and the document's size, and, with --old, the median of the
// rounds' ratios of the current binary's time to the old one's. Then the
// current binary's --month (of the newest kept week) and --year (the year
// before it, whole) on the same tree: median and range of R runs, peak RSS.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

struct Sample {
  double seconds = 0;
  long maxrsskb = 0;
};

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs argv[0] with `env` added to the bench's environment, its standard
// input and output /dev/null; a failure ends the bench.
Sample run(std::vector<std::string> argv, const std::vector<std::string>& env = {}) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char*> a, e;
  for (std::string& s : argv) a.push_back(s.data());
  for (std::string& s : envs) e.push_back(s.data());
  a.push_back(nullptr);
  e.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const double start = now();
  pid_t pid = -1;
  const int err = posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&fa);
  if (err != 0) {
    std::fprintf(stderr, "%s: cannot start: %s\n", a[0], std::strerror(err));
    std::exit(1);
  }
  int status = 0;
  rusage ru{};
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  const double seconds = now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed with status %d\n", a[0], status);
    std::exit(1);
  }
  return {seconds, ru.ru_maxrss};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Size {
  long weeks = 0, groups = 0;
  std::string name() const { return std::to_string(weeks) + "x" + std::to_string(groups); }
};

long thisweek() {
  const long today = static_cast<long>(std::time(nullptr) / 86400);
  return today - (today - 2923) % 7;
}

// The tree for `size`, made unless the record says it was made this week.
std::string preparetree(const std::string& dir, const Size& size) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(dir.c_str());
    std::exit(1);
  }
  const std::string root = dir + "/json-" + size.name(), record = root + ".made";
  long made = -1;
  std::ifstream(record) >> made;
  if (made == thisweek()) return root;
  std::remove(record.c_str());
  const double start = now();
  run({MKINSTALL, root, "1000", "100"});
  run({MKWEEKS, root, std::to_string(size.weeks), std::to_string(size.groups)});
  ::sync();
  std::fprintf(stderr, "made %s in %.1f s\n", root.c_str(), now() - start);
  std::ofstream(record) << thisweek() << "\n";
  return root;
}

struct Binary {
  std::string name, path;
  std::vector<double> seconds;
  long maxrsskb = 0;
  long long docbytes = 0;
};

Sample runjson(const std::string& dir, const std::string& root, const Binary& b) {
  const std::string out = dir + "/out-" + b.name;
  return run({b.path, "-o", out, "--json", out + ".json"}, {"BRINDLEX=" + root});
}

// The month of the newest kept week (the week before this one, by its
// Thursday), and the whole year before its year: what --month and --year
// are timed on.
std::string newestmonth() {
  const std::time_t thursday = std::time_t{thisweek() - 7 + 3} * 86400;
  char text[8];
  std::strftime(text, sizeof text, "%Y-%m", std::gmtime(&thursday));
  return text;
}
std::string yearbefore() {
  return std::to_string(std::stoi(newestmonth().substr(0, 4)) - 1);
}

// --month and --year on the tree, by the current binary: their median time
// and peak RSS over `runs` runs.
void benchperiods(const std::string& dir, const std::string& root, const Size& size,
                  const Binary& b, int runs) {
  for (const auto& [option, value] :
       {std::pair<std::string, std::string>{"--month", newestmonth()}, {"--year", yearbefore()}}) {
    const std::vector<std::string> argv = {b.path, option, value, "-w", dir + "/out-period"};
    (void)run(argv, {"BRINDLEX=" + root});  // warm
    std::vector<double> seconds;
    long maxrsskb = 0;
    for (int r = 0; r < runs; ++r) {
      const Sample s = run(argv, {"BRINDLEX=" + root});
      seconds.push_back(s.seconds);
      maxrsskb = std::max(maxrsskb, s.maxrsskb);
    }
    const auto [lo, hi] = std::minmax_element(seconds.begin(), seconds.end());
    std::printf("%7ld %6ld  %-8s %9.3f  %7.3f-%-7.3f %10.1f  %s %s\n", size.weeks, size.groups,
                option.c_str() + 2, median(seconds), *lo, *hi, static_cast<double>(maxrsskb) / 1024,
                option.c_str(), value.c_str());
  }
}

void benchsize(const std::string& dir, const Size& size, std::vector<Binary> binaries, int runs) {
  const std::string root = preparetree(dir, size);
  for (Binary& b : binaries) (void)runjson(dir, root, b);  // warm the page cache
  std::vector<double> ratios;
  for (int r = 0; r < runs; ++r) {
    std::vector<double> round(binaries.size());
    for (std::size_t k = 0; k < binaries.size(); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(r)) % binaries.size();
      const Sample s = runjson(dir, root, binaries[i]);
      binaries[i].seconds.push_back(s.seconds);
      binaries[i].maxrsskb = std::max(binaries[i].maxrsskb, s.maxrsskb);
      round[i] = s.seconds;
    }
    if (binaries.size() == 2) ratios.push_back(round[0] / round[1]);
  }
  for (Binary& b : binaries) {
    struct stat st {};
    if (::stat((dir + "/out-" + b.name + ".json").c_str(), &st) == 0) b.docbytes = st.st_size;
    const auto [lo, hi] = std::minmax_element(b.seconds.begin(), b.seconds.end());
    std::printf("%7ld %6ld  %-8s %9.3f  %7.3f-%-7.3f %10.1f %10.2f\n", size.weeks, size.groups,
                b.name.c_str(), median(b.seconds), *lo, *hi, static_cast<double>(b.maxrsskb) / 1024,
                static_cast<double>(b.docbytes) / 1e6);
  }
  if (!ratios.empty())
    std::printf("%7ld %6ld  current/old time: %.3f (median of %d rounds)\n", size.weeks,
                size.groups, median(ratios), runs);
  benchperiods(dir, root, size, binaries[0], runs);
  std::fflush(stdout);
}

std::vector<Size> parsesizes(const std::string& text) {
  std::vector<Size> sizes;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, end - at);
    Size s;
    if (std::sscanf(item.c_str(), "%ldx%ld", &s.weeks, &s.groups) != 2 || s.weeks < 0 ||
        s.groups < 0) {
      std::fprintf(stderr, "jsonbench: --sizes wants WEEKSxGROUPS,...: %s\n", item.c_str());
      std::exit(2);
    }
    sizes.push_back(s);
    at = end + 1;
  }
  return sizes;
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: clanrank_jsonbench [--dir DIR] [--runs R] [--sizes WEEKSxGROUPS,...] "
               "[--old PATH]\n");
  std::exit(2);
}

// What nproc says: the cores this process may run on.
int cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// The machine is shared: how busy it was is part of the figures.
void printload(const char* when) {
  double load[3] = {};
  if (getloadavg(load, 3) == 3)
    std::printf("load average %s: %.1f %.1f %.1f\n", when, load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "jsonbench-data", old;
  std::vector<Size> sizes = {{520, 1000}, {100000, 50}};
  int runs = 5;
  for (int i = 1; i < argc; i += 2) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) usage();
    const std::string value = argv[i + 1];
    if (arg == "--dir")
      dir = value;
    else if (arg == "--runs")
      runs = std::max(1, std::atoi(value.c_str()));
    else if (arg == "--sizes")
      sizes = parsesizes(value);
    else if (arg == "--old")
      old = value;
    else
      usage();
  }
  std::vector<Binary> binaries = {{"current", CLANRANK, {}, 0, 0}};
  if (!old.empty()) binaries.push_back({"old", old, {}, 0, 0});
  std::printf("cores (nproc): %d; %d rounds; times in s, peak RSS in MiB, document in MB\n",
              cores(), runs);
  printload("at the start");
  std::printf("  weeks groups  binary      median  range           peak RSS   document\n");
  for (const Size& s : sizes) benchsize(dir, s, binaries, runs);
  printload("at the end");
  return 0;
}
