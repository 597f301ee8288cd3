// The suite runs as root on the machine that carries the board, so what
// keeps it harmless is kept here: outside the shared helpers no test
// signals a process by a pid it computed (kill), starts a child it does
// not wait for within a bound (system, popen, fork, waitpid), removes files
// through the shell (rm -r, rm -f), or names a device of the machine's
// /dev other than /dev/null.
#include <dirent.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

struct Rule {
  const char* what;
  std::regex pattern;
};

const std::vector<Rule>& rules() {
  static const std::vector<Rule> list = {
      {"a signal by pid: use testutil::signalchild", std::regex(R"((^|[^.\w])kill\s*\()")},
      {"a child not waited for within a bound: use testutil::shell or forkchild",
       std::regex(R"((^|[^.\w])(system|popen|fork|forkpty|vfork|waitpid|wait)\s*\()")},
      {"a removal through the shell: use testutil::removetree",
       std::regex(R"(\brm\s+(-\w*[rRf]|--recursive|--force))")},
      {"a device of the machine's /dev: make one with testutil::makedevice",
       std::regex(R"(/dev/(?!null\b)\w)")},
  };
  return list;
}

// Where a rule does not hold, and why not.
struct Exception {
  const char* file;
  const char* rule;  // the start of the rule's text
  const char* why;
};
const Exception kExceptions[] = {
    {"system/warnings_test.cc", "a device",
     "/dev/log, a socket, bound over only in the test's own mount namespace"},
    {"system/seccomp_exec.cc", "a child",
     "a program of its own, not a test, that the tests run under timeout"},
};

bool excepted(const std::string& file, const Rule& rule) {
  for (const Exception& e : kExceptions)
    if (file == e.file && std::string(rule.what).rfind(e.rule, 0) == 0) return true;
  return false;
}

// The shared helpers are where these things are done, once and carefully.
bool helper(const std::string& file) {
  for (const char* name : {"testutil.", "scratch.", "children.", "faketime.", "harness.",
                           "fixtures.", "inprocess.", "harmless_test."})
    if (file.rfind(name, 0) == 0) return true;
  return false;
}

// A line without its comment (roughly: from a "//" that starts the line or
// follows a blank), for comments may name what code may not do.
std::string code(const std::string& line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start != std::string::npos && line.compare(start, 2, "//") == 0) return "";
  const std::size_t comment = line.find(" //");
  return comment == std::string::npos ? line : line.substr(0, comment);
}

// "file:line: what" for every line of `text` that breaks a rule.
std::vector<std::string> breaches(const std::string& file, const std::string& text) {
  std::vector<std::string> found;
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size(); ++number) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = code(text.substr(at, end - at));
    at = end + 1;
    for (const Rule& rule : rules())
      if (!excepted(file, rule) && std::regex_search(line, rule.pattern))
        found.push_back(file + ":" + std::to_string(number + 1) + ": " + rule.what);
  }
  return found;
}

void sources(const std::string& dir, const std::string& rel, std::vector<std::string>* out) {
  for (const std::string& name : testutil::listdir(dir + "/" + rel)) {
    const std::string path = rel.empty() ? name : rel + "/" + name;
    if (name.ends_with(".cc") || name.ends_with(".h") || name.ends_with(".py"))
      out->push_back(path);
    else if (name.find('.') == std::string::npos)
      sources(dir, path, out);
  }
}

TEST(Harmless, TheRulesCatchWhatTheyAreFor) {
  const std::pair<const char*, bool> lines[] = {
      {"  ::kill(-std::atoi(in.read(\"command\").c_str()), SIGKILL);", true},
      {"  kill(pid, SIGTERM);", true},
      {"  killed.kill();", false},
      {"  (void)std::system((\"rm -rf '\" + dir + \"'/d*\").c_str());", true},
      {"  return shell(\"rm -r '\" + in.path(\"out\") + \"'\");", true},
      {"  FILE* p = ::popen(command.c_str(), \"r\");", true},
      {"  pid_t pid = ::fork();", true},
      {"  while (::waitpid(pid, &status, 0) < 0) {", true},
      {"  pid_t pid = testutil::forkchild();", false},
      {"  ::symlink(\"/dev/full\", (dir / \"all.gfx\").c_str());", true},
      {"  command += \" 2>&1 </dev/null\";", false},
      {"  // like the machine's /dev/zero", false},
      {"  testutil::shell(\"command -v x\");  // not rm -rf", false},
  };
  for (const auto& [line, breaks] : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(!breaches("any_test.cc", line).empty(), breaks);
  }
}

TEST(Harmless, NoTestOutsideTheHelpersBreaksARule) {
  const std::string dir = CLANRANK_SOURCE_DIR "/tests";
  std::vector<std::string> files;
  sources(dir, "", &files);
  ASSERT_FALSE(files.empty());
  std::vector<std::string> found;
  for (const std::string& file : files) {
    if (helper(file)) continue;
    for (const std::string& b : breaches(file, testutil::readfile(dir + "/" + file)))
      found.push_back(b);
  }
  EXPECT_EQ(found, std::vector<std::string>{});
}

}  // namespace
