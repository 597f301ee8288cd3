#include "run/programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "disk/fileio.h"
#include "report/commandwords.h"

namespace clanrank {

namespace {

constexpr const char* kShell = "/bin/sh";
constexpr int kInterpreterDepth = 4;  // as deep as the kernel follows "#!"

std::string fromdir(const std::string& dir, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return (dir == "/" ? "" : dir) + "/" + name;
}

// Whether a found file can be executed: 0, or why not.
int runnable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EACCES;
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// A word looked up as the shell looks it up: the first regular file of the
// name on PATH, or, where that cannot be executed, the next one on PATH
// that can, as the shell tries each in turn. Every directory looked in is
// `searched`, all of PATH when none can be executed.
Program lookup(const std::string& word, const char* pathvar, const std::string& cwd) {
  Program p;
  p.word = word;
  if (word.find('/') != std::string::npos) {
    p.path = fromdir(cwd, word);
    p.err = runnable(p.path);
    return p;
  }
  const std::string dirs = pathvar ? pathvar : kShellDefaultPath;
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = fromdir(cwd, end > at ? dirs.substr(at, end - at) : ".");
    struct stat st;
    const std::string candidate = fromdir(dir, word);
    const bool regular = ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const int err = regular ? runnable(candidate) : ENOENT;
    if (err == 0 || (regular && p.path.empty())) {
      p.path = candidate;  // the file the shell starts, or the first it tries
      p.err = err;
      if (err == 0) return p;
    }
    p.searched.push_back(dir);
    at = end + 1;
  }
  if (p.path.empty()) p.err = ENOENT;
  return p;
}

// The words of a script's "#!" line, or none for a file that is no script.
std::vector<std::string> shebang(const std::string& path) {
  std::vector<std::string> words;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return words;
  struct stat st;
  char line[256];
  ssize_t got = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? readfull(fd, line, sizeof line) : 0;
  (void)::close(fd);
  if (got < 2 || line[0] != '#' || line[1] != '!') return words;
  const std::string text(line + 2, static_cast<std::size_t>(got) - 2);
  const std::string first = text.substr(0, text.find('\n'));
  // The kernel passes everything after the interpreter as one argument.
  const std::size_t start = first.find_first_not_of(" \t");
  if (start == std::string::npos) return words;
  const std::size_t end = first.find_first_of(" \t", start);
  words.push_back(first.substr(start, end - start));
  if (end != std::string::npos) {
    const std::size_t arg = first.find_first_not_of(" \t", end);
    if (arg != std::string::npos) words.push_back(first.substr(arg));
  }
  return words;
}

// `env`'s program in an interpreter line's argument: the first word that is
// no option ("-S" splits the rest into words).
std::string envprogram(std::string arg) {
  if (arg.rfind("-S", 0) == 0) arg = arg.substr(2);
  for (std::size_t at = 0; at < arg.size();) {
    at = arg.find_first_not_of(" \t", at);
    if (at == std::string::npos) break;
    std::size_t end = arg.find_first_of(" \t", at);
    const std::string word = arg.substr(at, end - at);
    if (word[0] != '-' && word.find('=') == std::string::npos) return word;
    at = end;
  }
  return "";
}

void addinterpreters(Command* c, const Program& program, const char* pathvar,
                     const std::string& cwd) {
  std::string path = program.path;
  for (int depth = 0; depth < kInterpreterDepth && !path.empty(); ++depth) {
    const std::vector<std::string> words = shebang(path);
    if (words.empty()) return;
    Program interpreter;
    interpreter.word = words[0];
    interpreter.path = fromdir(cwd, words[0]);
    interpreter.err = runnable(interpreter.path);
    c->programs.push_back(interpreter);
    if (leafof(words[0]) == "env" && words.size() > 1) {
      const std::string word = envprogram(words[1]);
      if (!word.empty()) c->programs.push_back(lookup(word, pathvar, cwd));
      return;
    }
    path = interpreter.err == 0 ? interpreter.path : "";
  }
}

}  // namespace

Command resolvecommand(const std::string& command, const char* pathvar, const std::string& cwd) {
  Command c;
  c.command = command;
  c.pathvar = pathvar ? pathvar : kShellDefaultPath;
  Program shell;
  shell.word = "sh";
  shell.path = kShell;
  shell.err = runnable(kShell);
  c.programs.push_back(shell);
  const CommandWords words = commandwords(command);
  c.unresolved = words.unresolved;
  c.why = words.why;
  for (const std::string& word : words.programs) {
    const Program found = lookup(word, pathvar, cwd);
    c.programs.push_back(found);
    if (found.err == 0) addinterpreters(&c, found, pathvar, cwd);
  }
  return c;
}

}  // namespace clanrank
