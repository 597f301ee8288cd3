/*
 * Checks a JSON file by running an inline Python validator in a child process. The child's stdout
 * and stderr share one pipe, and the parent returns that text unless the exit status is 0.
 */
#include "schemacheck.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "children.h"

namespace testutil {

namespace {

constexpr const char* kSchema = CLANRANK_SOURCE_DIR "/doc/clanrank.schema.json";

// argv[1]: the schema, argv[2]: the document. Exits 1 after listing every
// error; a file that is not JSON at all fails with the parser's traceback.
constexpr const char* kValidator = R"(
import json, sys
from jsonschema import Draft202012Validator
with open(sys.argv[1]) as f: schema = json.load(f)
Draft202012Validator.check_schema(schema)
with open(sys.argv[2]) as f: doc = json.load(f)
errors = sorted(Draft202012Validator(schema).iter_errors(doc), key=lambda e: list(map(str, e.path)))
for e in errors: print("/" + "/".join(map(str, e.path)) + ": " + e.message)
sys.exit(1 if errors else 0)
)";

// Reads until end of file, retrying when a signal interrupts. Another error ends the loop too and
// keeps what was read.
std::string readall(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

std::string schemaerrors(const std::string& jsonpath) {
  int out[2];
  if (::pipe(out) != 0) return std::string("schemacheck: pipe: ") + std::strerror(errno);
  pid_t pid = forkchild();
  if (pid < 0) return std::string("schemacheck: fork: ") + std::strerror(errno);
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    ::execlp("python3", "python3", "-c", kValidator, kSchema, jsonpath.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  // Read before waiting: a child with more output than the pipe holds would block, and the wait
  // would never end.
  std::string said = readall(out[0]);
  ::close(out[0]);
  if (waitchild(pid).code() == 0) return "";
  // An empty string means valid, so a silent failure needs words of its own.
  if (said.empty()) said = "schemacheck: python3 failed without a word";
  return said;
}

}  // namespace testutil
