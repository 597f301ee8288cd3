#include "tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <vector>

#include "spawn.h"

namespace bench {

namespace {

struct Made {
  long groups = -1;
  long week = -1;
};

// The Monday mkinstall dates the week base with, in days since the epoch.
long thisweek() {
  const long today = static_cast<long>(std::time(nullptr) / 86400);
  return today - (today - 2923) % 7;
}

Made readmade(const std::string& path) {
  Made m;
  std::ifstream in(path);
  std::string gkey, wkey;
  if (!(in >> gkey >> m.groups >> wkey >> m.week) || gkey != "groups" || wkey != "week") return {};
  return m;
}

void writemade(const std::string& path, const Made& m) {
  std::ofstream out(path, std::ios::trunc);
  out << "groups " << m.groups << "\nweek " << m.week << "\n";
  if (!out.flush()) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

void mkinstall(const char* mode, const std::string& root, long users, long groups) {
  std::vector<std::string> argv = {MKINSTALL};
  if (*mode) argv.emplace_back(mode);
  for (const std::string& a : {root, std::to_string(users), std::to_string(groups)})
    argv.push_back(a);
  Sample s = run({argv, {}});
  std::fprintf(stderr, "mkinstall %s%s%ld users, %ld groups: %.1f s\n", mode, *mode ? " " : "",
               users, groups, s.seconds);
}

}  // namespace

std::string preparetree(const std::string& dir, long users, long groups) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(dir.c_str());
    std::exit(1);
  }
  const std::string root = dir + "/bbs-" + std::to_string(users), record = root + ".made";
  const Made want{groups, thisweek()}, have = readmade(record);
  if (have.groups == want.groups && have.week == want.week) return root;
  // Until the tree is whole again it has no record: a bench stopped
  // half-way makes it afresh next time.
  std::remove(record.c_str());
  if (have.groups < 0) {
    mkinstall("", root, users, groups);
  } else {
    if (have.groups != want.groups) mkinstall("--names-only", root, users, groups);
    if (have.week != want.week) mkinstall("--records-only", root, users, groups);
  }
  // Write the new files back now, not in the middle of the timed runs.
  ::sync();
  writemade(record, want);
  return root;
}

}  // namespace bench
