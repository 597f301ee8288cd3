// seccomp_exec UNITFILE -- PROGRAM ARGS...
//
// Runs PROGRAM under the system call filter that the SystemCallFilter= lines
// of a systemd unit describe, the way systemd builds it, so a test can show
// that a program survives its unit's filter without systemd starting it.
//
// The lines are read in order. The first one decides the kind of filter: a
// plain list allows what it names (and systemd's @default set) and kills on
// everything else; a list starting with "~" kills on what it names and
// allows the rest. Each later line adds to that set when it is of the same
// kind and takes away from it when it is of the other; an empty assignment
// starts over. A @group is what `systemd-analyze syscall-filter @group`
// lists, nested groups included. A name this architecture does not have is
// left out, as systemd leaves it out. A killed process dies of SIGSYS, as
// under systemd (SCMP_ACT_KILL_PROCESS), and only the native architecture's
// calls pass (SystemCallArchitectures=native). Other settings that systemd
// turns into filters of their own (RestrictNamespaces=, LockPersonality=,
// MemoryDenyWriteExecute=, ...) are not modelled.
//
// Exit status 125 when the filter cannot be built or loaded, 127 when
// PROGRAM cannot be started; otherwise PROGRAM's own.
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kSetupFailed = 125;
constexpr int kExecFailed = 127;

struct Filter {
  bool started = false;
  bool allowlist = false;     // else: a deny list over an allowed default
  std::set<std::string> set;  // the names allowed, or those denied
};

bool fail(std::string* err, const std::string& what) {
  *err = what;
  return false;
}

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool plainname(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return true;
}

// The system calls a name stands for: itself, or a group's members.
bool expand(const std::string& name, std::set<std::string>* out, std::string* err) {
  if (name.empty() || name[0] != '@') {
    if (!plainname(name)) return fail(err, "cannot read the filter entry \"" + name + "\"");
    out->insert(name);
    return true;
  }
  static std::map<std::string, std::set<std::string>> groups;
  if (auto known = groups.find(name); known != groups.end()) {
    out->insert(known->second.begin(), known->second.end());
    return true;
  }
  if (!plainname(name.substr(1))) return fail(err, "cannot read the group \"" + name + "\"");
  // Its complaints, if any, come with the listing: a line that names no
  // call or group fails the expansion, as it should.
  std::string cmd = "systemd-analyze syscall-filter " + name + " 2>&1";
  FILE* listing = ::popen(cmd.c_str(), "r");
  if (!listing) return fail(err, "cannot start systemd-analyze");
  std::set<std::string> members;
  bool ok = true;
  char line[512];
  while (ok && std::fgets(line, sizeof line, listing)) {
    std::string entry = trim(std::string(line, std::strcspn(line, "\n")));
    if (entry.empty() || entry[0] == '#' || entry == name) continue;  // a comment, the title
    ok = expand(entry, &members, err);
  }
  if (::pclose(listing) != 0 && ok) return fail(err, "systemd-analyze knows no group " + name);
  if (!ok) return false;
  groups[name] = members;
  out->insert(members.begin(), members.end());
  return true;
}

// One SystemCallFilter= value applied to the filter, as systemd applies it.
bool assign(const std::string& value, Filter* f, std::string* err) {
  std::string list = trim(value);
  if (list.empty()) {  // an empty assignment drops every earlier line
    *f = Filter{};
    return true;
  }
  bool invert = list[0] == '~';
  if (invert) list.erase(0, 1);
  if (!f->started) {
    f->started = true;
    f->allowlist = !invert;
    if (f->allowlist && !expand("@default", &f->set, err)) return false;
  }
  bool add = invert != f->allowlist;
  std::istringstream words(list);
  for (std::string word; words >> word;) {
    if (word.find(':') != std::string::npos)
      return fail(err, "an errno action (" + word + ") is not modelled");
    std::set<std::string> names;
    if (!expand(word, &names, err)) return false;
    for (const std::string& n : names) add ? (void)f->set.insert(n) : (void)f->set.erase(n);
  }
  return true;
}

bool readunit(const std::string& path, Filter* f, std::string* err) {
  std::ifstream unit(path);
  if (!unit) return fail(err, "cannot read " + path);
  for (std::string line; std::getline(unit, line);) {
    line = trim(line);
    std::size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || line[0] == ';' || eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (key == "SystemCallFilter" && !assign(value, f, err)) return false;
    if (key == "SystemCallArchitectures" && value != "native" && !value.empty())
      return fail(err, "SystemCallArchitectures=" + value + " is not modelled");
  }
  return true;
}

// Fills the filter's rules; returns 0 or -errno, with what failed in *step.
int addrules(scmp_filter_ctx ctx, const Filter& f, std::string* step) {
  *step = "the native architecture alone";
  int rc = ::seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
  uint32_t listed = f.allowlist ? SCMP_ACT_ALLOW : SCMP_ACT_KILL_PROCESS;
  for (auto n = f.set.begin(); rc == 0 && n != f.set.end(); ++n) {
    int nr = ::seccomp_syscall_resolve_name(n->c_str());
    if (nr == __NR_SCMP_ERROR) continue;  // not a call of this architecture
    *step = "the rule for " + *n;
    rc = ::seccomp_rule_add(ctx, listed, nr, 0);
  }
  return rc;
}

bool load(const Filter& f, std::string* err) {
  if (!f.started) return true;  // no filter at all
  scmp_filter_ctx ctx = ::seccomp_init(f.allowlist ? SCMP_ACT_KILL_PROCESS : SCMP_ACT_ALLOW);
  if (!ctx) return fail(err, "cannot make a filter");
  std::string step;
  int rc = addrules(ctx, f, &step);
  if (rc == 0) {
    step = "no_new_privs";
    rc = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 ? 0 : -errno;
  }
  if (rc == 0) {
    step = "loading the filter";
    rc = ::seccomp_load(ctx);
  }
  ::seccomp_release(ctx);
  if (rc != 0) return fail(err, step + ": " + std::strerror(-rc));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: seccomp_exec UNITFILE -- PROGRAM ARGS...\n");
    return kSetupFailed;
  }
  Filter filter;
  std::string err;
  if (!readunit(argv[1], &filter, &err) || !load(filter, &err)) {
    std::fprintf(stderr, "seccomp_exec: %s\n", err.c_str());
    return kSetupFailed;
  }
  ::execvp(argv[3], argv + 3);
  std::fprintf(stderr, "seccomp_exec: %s: %s\n", argv[3], std::strerror(errno));
  return kExecFailed;
}
