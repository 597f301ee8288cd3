// Runs one program to completion and measures it: the wall time from spawn
// to reap and the child's peak resident set size. The child's standard input
// and output are /dev/null (the bench's own output is the table); its
// standard error is the bench's, so a failure says why. A child that fails
// ends the bench: a timing of a failed run means nothing.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Command {
  std::vector<std::string> argv;
  // Changes to the bench's environment: "NAME=VALUE" sets, "NAME" unsets.
  std::vector<std::string> env;
};

struct Sample {
  double seconds = 0;
  long maxrsskb = 0;
};

Sample run(const Command& command);

}  // namespace bench
