// Which membership names make one group, seen through whole runs in the
// group table they leave: ASCII letters match regardless of case and every
// other byte only itself, and a name is never taken for one it only begins.
#include <gtest/gtest.h>

#include <algorithm>

#include "inprocess.h"
#include "testutil.h"

namespace {

struct Group {
  std::string name;
  int members;
  bool operator==(const Group&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Group& g) {
  out << '"';
  for (unsigned char c : g.name) {
    if (c >= 0x20 && c < 0x7f) {
      out << c;
    } else {
      const char* hex = "0123456789abcdef";
      out << "\\x" << hex[c >> 4] << hex[c & 15];
    }
  }
  return out << "\" x" << g.members;
}

// Runs on an installation where user n's membership file names names[n],
// and reads back the group table, record by record.
std::vector<Group> grouped(const std::vector<std::string>& names) {
  testutil::Install in;
  std::vector<testutil::User> users(names.size(), testutil::User{.ulbytes = 1});
  in.users(users);
  for (std::size_t n = 0; n < names.size(); ++n) in.group(static_cast<int>(n), names[n] + "\n");
  testutil::Result r =
      testutil::runinprocess({"-o", in.path("all")}, in.root(), testutil::day("2026-12-23"));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string table = in.read("data/clanrank.dat");
  EXPECT_EQ(table.size() % 56, 0u);
  std::vector<Group> groups;
  for (std::size_t at = 0; at + 56 <= table.size(); at += 56) {
    std::string name = table.substr(at, 32);
    name.resize(name.find('\0'));
    const auto lo = static_cast<unsigned char>(table[at + 54]);
    const auto hi = static_cast<unsigned char>(table[at + 55]);
    groups.push_back({name, lo | hi << 8});
  }
  return groups;
}

TEST(GroupNames, OnlyAsciiLettersFold) {
  const struct {
    std::string first, second;
    bool same;
  } pairs[] = {
      {"Elite", "eLITE", true},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", true},
      {"[Elite]", "{elite}", false},  // 0x5b 0x5d against 0x7b 0x7d
      {"a@b", "a`b", false},          // 0x40 against 0x60
      {"a\\b", "a|b", false},         // 0x5c against 0x7c
      {"a^b", "a~b", false},          // 0x5e against 0x7e
      {"a_b",
       "a\x7f"
       "b",
       false},                  // 0x5f against 0x7f
      {"\xc4", "\xe4", false},  // Latin-1 capital and small A with diaeresis
      {"\xc0\xd0\xde", "\xe0\xf0\xfe", false},
      {"\x81", "\xa1", false},
  };
  std::vector<std::string> names;
  std::vector<Group> want;
  for (const auto& p : pairs) {
    names.push_back(p.first);
    names.push_back(p.second);
    if (p.same) {
      want.push_back({p.first, 2});
    } else {
      want.push_back({p.first, 1});
      want.push_back({p.second, 1});
    }
  }
  EXPECT_EQ(grouped(names), want);
}

// Names that begin one another, all in one run. Inserted longest first, every
// group the lookup of a shorter name meets in the index is one the name
// begins; with some thirty groups in a 64-slot index such meetings are all
// but certain. Case variants join the group they spell.
TEST(GroupNames, PrefixesAndExtensionsStayApart) {
  const std::string chain = "x51234567890abcdefghijklmnopq";  // 29 bytes
  std::vector<std::string> longestfirst, shortestfirst, others;
  for (std::size_t len = chain.size(); len > 0; --len) longestfirst.push_back(chain.substr(0, len));
  shortestfirst.assign(longestfirst.rbegin(), longestfirst.rend());
  for (int n = 0; n < 200; ++n) others.push_back("x512-" + std::to_string(n));
  others.insert(others.end(), {"x512", "x51", "x5", "x", "X5", "x512-7 ", " x512"});

  for (const auto* names : {&longestfirst, &shortestfirst, &others}) {
    SCOPED_TRACE(names->front());
    const bool variant = std::find(names->begin(), names->end(), "X5") != names->end();
    std::vector<Group> want;
    for (const std::string& name : *names)
      if (name != "X5") want.push_back({name, name == "x5" && variant ? 2 : 1});
    EXPECT_EQ(grouped(*names), want);
  }
}

}  // namespace
