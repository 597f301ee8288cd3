/*
 * Builds the small installation that tests start from, and turns reports and directory trees into
 * values they can compare. snapshot() is taken before and after a run, and changes() puts the
 * difference into words, empty when there is none.
 */
#include "fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace testutil {

void board(Install& in, const std::string& second, const std::string& config) {
  in.users(
      {{.ulbytes = 5000, .stamp = 1}, {.ulbytes = 3000, .stamp = 2}, {.ulbytes = 7, .stamp = 3}});
  // Two records against three users: the third user's stamp has none here.
  in.weekbase(kMondayDay, {{.ulbytes = 1000, .stamp = 1}, {.stamp = 2}});
  in.group(0, "Elite\n");
  in.group(1, second);
  in.config(config);
  makedirs(in.path("out"));
}

std::vector<std::string> reportrows(const std::string& report) {
  const std::string rule(79, '-');
  std::vector<std::string> rows;
  int rules = 0;
  std::size_t start = 0;
  // Stops at the second rule, so whatever follows it is ignored.
  while (start < report.size() && rules < 2) {
    std::size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    const std::string line = report.substr(start, end - start);
    if (line == rule)
      ++rules;
    else if (rules == 1)
      rows.push_back(line);
    start = end + 1;
  }
  // Does not end the test: the rows found so far are still returned.
  EXPECT_EQ(rules, 2) << "not a default report:\n" << report;
  return rows;
}

std::string dotted(std::string digits) {
  // Works from the right, so an insertion never shifts a place still to come: 1234567 becomes
  // 1234.567, then 1.234.567.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ".");
  return digits;
}

std::string le32(std::int32_t v) {
  return le(static_cast<std::uint32_t>(v), 4);
}

std::string withroot(std::string text, const std::string& root) {
  // Steps past the inserted root, so an @ within it is not replaced again.
  for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos; at += root.size())
    text.replace(at, 1, root);
  return text;
}

Tree snapshot(const std::string& root, bool times) {
  Tree tree;
  std::error_code ec;
  // Does not throw: a root that cannot be opened gives an empty tree. Links to directories are not
  // followed.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    Entry e;
    e.mode = st.st_mode;
    e.uid = st.st_uid;
    e.gid = st.st_gid;
    // A directory's link count and time move when its entries do, so they are left out.
    if (!S_ISDIR(st.st_mode)) {
      e.links = st.st_nlink;
      if (times) e.mtimens = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    }
    if (S_ISREG(st.st_mode)) e.bytes = readfile(path);
    if (S_ISLNK(st.st_mode)) e.bytes = std::filesystem::read_symlink(path, ec).string();
    // Keys are relative, which needs a root with no trailing slash: under /t/x, /t/x/data/f
    // becomes data/f.
    tree[path.substr(root.size() + 1)] = e;
  }
  return tree;
}

// A renamed file shows as both new and gone.
std::string changes(const Tree& before, const Tree& after) {
  std::string said;
  for (const auto& [path, entry] : after) {
    auto old = before.find(path);
    if (old == before.end())
      said += "new: " + path + "\n";
    else if (!(old->second == entry))
      said += "changed: " + path + "\n";
  }
  for (const auto& [path, entry] : before)
    if (!after.contains(path)) said += "gone: " + path + "\n";
  return said;
}

// Asks at each call, so a child that has changed its user gets its own ids.
clanrank::Writer me() {
  return clanrank::Writer{::geteuid(), ::getegid(), ::geteuid() == 0};
}

}  // namespace testutil
