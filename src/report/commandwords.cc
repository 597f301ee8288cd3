#include "report/commandwords.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <iterator>

namespace clanrank {

namespace {

// One token of the command line: a word (quotes taken off, and whether it
// held an expansion or a quote), or an operator.
struct Token {
  enum Kind { word, separator, redirect, opensub, closesub, unknown } kind = word;
  std::string text;      // the word without its quotes, or the operator
  std::string raw;       // as written
  bool expands = false;  // an unquoted or double-quoted "$"
  bool quoted = false;
  bool pattern = false;  // an unquoted "*", "?" or "[": the shell may expand it
  bool tilde = false;    // an unquoted "~" first
};

bool isoperatorchar(char c) {
  return c == '|' || c == '&' || c == ';' || c == '<' || c == '>' || c == '(' || c == ')';
}

bool isblank(char c) {
  return c == ' ' || c == '\t';
}

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  // The next token; false at the end. A construct the parse cannot follow
  // comes back as `unknown`, with what it is in `text`.
  bool next(Token* t) {
    while (at_ < s_.size() && isblank(s_[at_])) ++at_;
    if (at_ >= s_.size()) return false;
    *t = Token{};
    const std::size_t start = at_;
    if (s_[at_] == '#') {  // a comment runs to the end of the line
      at_ = s_.size();
      return false;
    }
    if (isoperatorchar(s_[at_])) return op(t);
    // An IO number directly before a redirection belongs to it.
    std::size_t digits = at_;
    while (digits < s_.size() && std::isdigit(static_cast<unsigned char>(s_[digits]))) ++digits;
    if (digits > at_ && digits < s_.size() && (s_[digits] == '<' || s_[digits] == '>')) {
      at_ = digits;
      return op(t);
    }
    if (!wordchars(t)) return true;
    t->raw = std::string(s_.substr(start, at_ - start));
    return true;
  }

 private:
  bool op(Token* t) {
    const std::string_view rest = s_.substr(at_);
    for (std::string_view two : {"&&", "||", ";;", "<<", ">>", "<&", ">&", "<>", ">|"}) {
      if (rest.substr(0, 2) != two) continue;
      at_ += 2;
      t->text = std::string(two);
      if (two == ";;") return unknown(t, "a case statement");
      if (two == "<<") return unknown(t, "a here-document");
      t->kind = two == "&&" || two == "||" ? Token::separator : Token::redirect;
      return true;
    }
    const char c = s_[at_++];
    t->text = std::string(1, c);
    t->kind = c == '<' || c == '>' ? Token::redirect
              : c == '('           ? Token::opensub
              : c == ')'           ? Token::closesub
                                   : Token::separator;
    return true;
  }

  bool unknown(Token* t, const char* what) {
    t->kind = Token::unknown;
    t->text = what;
    at_ = s_.size();
    return true;
  }

  // Reads a word; false (with an unknown token) for what cannot be followed.
  bool wordchars(Token* t) {
    bool bracket = false;  // an unquoted "[" so far
    while (at_ < s_.size() && !isblank(s_[at_]) && !isoperatorchar(s_[at_])) {
      const char c = s_[at_];
      if (c == '\\') {
        if (++at_ < s_.size()) t->text += s_[at_++];
        t->quoted = true;
      } else if (c == '\'') {
        const std::size_t end = s_.find('\'', at_ + 1);
        if (end == std::string_view::npos) return !unknown(t, "an unfinished quote");
        t->text.append(s_.substr(at_ + 1, end - at_ - 1));
        t->quoted = true;
        at_ = end + 1;
      } else if (c == '"') {
        if (!doublequoted(t)) return false;
      } else if (c == '`') {
        return !unknown(t, "a command substitution");
      } else if (c == '$') {
        if (!dollar(t)) return false;
      } else {
        // "[" alone is the test builtin; "[...]" is a pattern.
        if (c == '*' || c == '?' || (c == ']' && bracket)) t->pattern = true;
        if (c == '[') bracket = true;
        if (c == '~' && t->text.empty() && !t->quoted) t->tilde = true;
        t->text += c;
        ++at_;
      }
    }
    return true;
  }

  bool doublequoted(Token* t) {
    t->quoted = true;
    for (++at_; at_ < s_.size() && s_[at_] != '"';) {
      const char c = s_[at_];
      if (c == '\\' && at_ + 1 < s_.size() &&
          std::string_view("$`\"\\").find(s_[at_ + 1]) != std::string_view::npos) {
        t->text += s_[at_ + 1];
        at_ += 2;
      } else if (c == '`') {
        return !unknown(t, "a command substitution");
      } else if (c == '$') {
        if (!dollar(t)) return false;
      } else {
        t->text += c;
        ++at_;
      }
    }
    if (at_ >= s_.size()) return !unknown(t, "an unfinished quote");
    ++at_;
    return true;
  }

  bool dollar(Token* t) {
    if (at_ + 1 < s_.size() && s_[at_ + 1] == '(') return !unknown(t, "a command substitution");
    t->expands = true;
    t->text += s_[at_++];
    return true;
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

bool oneof(const std::string& word, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return word == w; });
}

bool assignment(const Token& t) {
  const std::size_t eq = t.raw.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  if (std::isdigit(static_cast<unsigned char>(t.raw[0]))) return false;
  return std::all_of(t.raw.begin(), t.raw.begin() + static_cast<std::ptrdiff_t>(eq), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

// Reserved words after which a command follows, and those that end one.
bool opensacommand(const std::string& w) {
  return oneof(w,
               {"!", "{", "}", "if", "then", "else", "elif", "fi", "while", "until", "do", "done"});
}

// `base` is `name`, or `name` with a version after it (bash5.2).
bool versionof(const std::string& base, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* name) {
    const std::string n = name;
    if (base.compare(0, n.size(), n) != 0) return false;
    return std::all_of(
        base.begin() + static_cast<std::ptrdiff_t>(n.size()), base.end(),
        [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
  });
}

const char* runsother(const std::string& w) {
  if (oneof(w, {"eval", "exec", "command", ".", "source", "trap", "builtin"}))
    return "a builtin that runs other code";
  if (oneof(w, {"for", "case", "select", "function", "[[", "]]", "in", "esac"}))
    return "syntax this check does not follow";
  const std::string base = w.substr(w.rfind('/') + 1);
  // Programs whose work is to start another program their arguments name.
  // clang-format off
  static constexpr const char* kLaunchers[] = {
      "env", "nice", "nohup", "timeout", "xargs", "sudo", "doas", "su", "runuser", "setsid",
      "stdbuf", "chroot", "flock", "ionice", "taskset", "chrt", "unshare", "nsenter", "time",
      "watch", "find", "script", "run-parts", "setpriv", "sg", "newgrp", "pkexec", "systemd-run",
      "systemd-cat", "strace", "ltrace", "valgrind", "gdb", "perf", "fakeroot", "faketime",
      "firejail", "bwrap", "parallel", "unbuffer", "chpst", "setuidgid", "softlimit", "envdir",
      "setlock", "daemonize", "start-stop-daemon", "at", "batch", "prlimit", "numactl",
      "cpulimit", "eatmydata", "chronic", "ifne", "pee", "mispipe", "setarch", "linux32",
      "linux64", "choom", "uclampset", "dbus-run-session", "busybox", "ssh"};
  // clang-format on
  if (std::any_of(std::begin(kLaunchers), std::end(kLaunchers),
                  [&](const char* l) { return base == l; }))
    return "a program that runs another program";
  // The shells run the command or the script they are handed.
  if (versionof(base, {"sh", "bash", "dash", "ksh", "mksh", "zsh", "csh", "tcsh", "fish"}))
    return "a program that runs another program";
  return nullptr;
}

bool nothingrun(const std::string& w) {
  return oneof(w, {":",      "true", "false", "echo", "printf", "test",  "[",       "exit",
                   "return", "set",  "shift", "wait", "umask",  "kill",  "pwd",     "ulimit",
                   "times",  "type", "jobs",  "fg",   "bg",     "break", "continue"});
}

// Builtins that run nothing themselves but change which program a later
// word starts: the directory a relative name is found from, or a variable
// (PATH above all) the shell looks programs up by.
bool moveslookup(const std::string& w) {
  return oneof(w, {"cd", "pushd", "popd", "export", "unset", "readonly", "local", "typeset",
                   "declare", "read", "getopts", "alias", "unalias", "hash"});
}

bool setspath(const Token& t) {
  return t.raw.rfind("PATH=", 0) == 0;
}

}  // namespace

CommandWords commandwords(std::string_view command) {
  CommandWords found;
  auto unresolved = [&](const std::string& word, const std::string& why) {
    found.unresolved = word;
    found.why = why;
    return found;
  };
  Lexer lexer(command);
  Token t;
  bool atcommand = true, afterredirect = false;
  std::string previous;
  std::string moved, movedwhy;  // the first word that moved the lookup of those after it
  auto movesfrom = [&](const std::string& word, const char* why) {
    if (moved.empty()) moved = word, movedwhy = why;
  };
  while (lexer.next(&t)) {
    if (t.kind == Token::unknown) return unresolved("", t.text);
    if (afterredirect) {  // the redirection's file: no program
      afterredirect = false;
      if (t.kind == Token::word) continue;
    }
    switch (t.kind) {
      case Token::redirect:
        afterredirect = true;
        continue;
      case Token::opensub:
        if (!atcommand) return unresolved(previous, "a function definition");
        continue;
      case Token::separator:
        atcommand = true;
        continue;
      case Token::closesub:
        continue;
      default:
        break;
    }
    previous = t.raw;
    if (!atcommand) continue;
    if (!t.quoted && opensacommand(t.text)) continue;
    if (assignment(t)) {
      if (setspath(t)) movesfrom(t.raw, "a PATH of the command's own");
      continue;
    }
    if (t.expands) return unresolved(t.raw, "a variable");
    if (t.pattern) return unresolved(t.raw, "a pattern the shell expands");
    if (t.tilde) return unresolved(t.raw, "a home directory the shell expands");
    if (const char* why = runsother(t.text)) return unresolved(t.text, why);
    atcommand = false;
    if (moveslookup(t.text)) {
      movesfrom(t.text, "a builtin that changes where the shell finds programs");
      continue;
    }
    if (nothingrun(t.text) || t.text.empty()) continue;
    // An absolute name is found the same wherever the shell looks.
    if (!moved.empty() && t.text[0] != '/') return unresolved(moved, movedwhy);
    found.programs.push_back(t.text);
  }
  return found;
}

}  // namespace clanrank
