// refuse_exec ERRNO CALL[,CALL...] -- PROGRAM ARGS...
//
// Runs PROGRAM under a system call filter that allows everything but the
// calls named, which fail with ERRNO (a number) and do nothing: what a
// container's filter does to a call it refuses (Docker's default profile
// to io_uring_setup, say), where systemd's unit filter kills. A test sees
// with it that a program does without what it is refused.
//
// Exit status 125 when the filter cannot be built or loaded, 127 when
// PROGRAM cannot be started; otherwise PROGRAM's own.
#include <seccomp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
    std::fprintf(stderr, "usage: refuse_exec ERRNO CALL[,CALL...] -- PROGRAM ARGS...\n");
    return 125;
  }
  const int err = std::atoi(argv[1]);
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
  if (!ctx || err <= 0) return 125;
  std::stringstream calls(argv[2]);
  for (std::string name; std::getline(calls, name, ',');) {
    const int nr = seccomp_syscall_resolve_name(name.c_str());
    if (nr == __NR_SCMP_ERROR || seccomp_rule_add(ctx, SCMP_ACT_ERRNO(err), nr, 0) != 0) {
      std::fprintf(stderr, "refuse_exec: cannot refuse %s\n", name.c_str());
      return 125;
    }
  }
  if (seccomp_load(ctx) != 0) return 125;
  seccomp_release(ctx);
  ::execv(argv[4], argv + 4);
  std::perror(argv[4]);
  return 127;
}
