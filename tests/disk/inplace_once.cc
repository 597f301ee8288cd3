// One in-place write through the disk, between two marks a tracer can see
// (getppid calls), with the fault Sys counting every call it makes; the
// counts go to standard output after the second mark, "name count" a line.
//   inplace_once DIR
// DIR is the test's own directory: the file written and its second name
// are made there.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "disk/realdisk.h"
#include "faults.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  { std::ofstream(dir + "/f") << "old content"; }
  if (::link((dir + "/f").c_str(), (dir + "/g").c_str()) != 0) return 2;
  clanrank::FaultCounts counts;
  clanrank::FaultSys sys({}, &counts);
  clanrank::RealDisk disk(dir, clanrank::Writer{::geteuid(), ::getegid(), ::geteuid() == 0}, sys);
  clanrank::Method method = clanrank::Method::create;
  (void)::syscall(SYS_getppid);
  const int e =
      disk.write(dir + "/f", 0644, clanrank::Content::text(std::string(100000, 'n')), &method);
  (void)::syscall(SYS_getppid);
  if (e != 0 || method != clanrank::Method::inplace) return 3;
  for (const auto& [name, count] : counts.calls) std::printf("%s %ld\n", name.c_str(), count);
  return 0;
}
