// The programs an end-of-week command starts, as the shell will start them,
// or the first word whose program cannot be told from the text.
#include "report/commandwords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clanrank {
namespace {

// One row of the table. A command that can be resolved is given with its programs and leaves the
// last two fields at their empty defaults; one that cannot has an empty list, the word at fault
// and the reason.
struct WordsCase {
  const char* command;
  std::vector<std::string> programs;
  // Can be empty in an unresolved row too: a command substitution, a here-document or an
  // unfinished quote is reported with a reason but no word. Whether a command was resolved is
  // therefore told by why, not by this field.
  const char* unresolved = "";
  const char* why = "";
};

// Programs are expected in the order they stand, with quotes and backslashes already removed:
// 'po''st' gives post. Quoting also decides whether a special character counts, so '~/bin/post' in
// quotes is a plain name while the bare ~/bin/post is unresolved. Builtins such as echo, true and
// test add nothing to the list. A cd is accepted before an absolute path or after the last
// program, but not before ./post, which depends on the directory.
const WordsCase kCommands[] = {
    {"/srv/bbs/bin/post -s x %t", {"/srv/bbs/bin/post"}},
    {"sed 's/a/b/' f | post -s \"a b\"", {"sed", "post"}},
    {"a && b || c; d & e", {"a", "b", "c", "d", "e"}},
    {"LANG=C post", {"post"}},
    {"post >/var/log/post 2>&1 <in", {"post"}},
    {"echo hi; true; :", {}},
    {"if test -f x; then post; fi", {"post"}},
    {"[ -f x ] && post", {"post"}},
    {"'po''st' \\x", {"post"}},
    {"post # a comment; other", {"post"}},
    {"post; cd /", {"post"}},
    {"cd /srv && /srv/bin/post", {"/srv/bin/post"}},
    {"'~/bin/post'", {"~/bin/post"}},
    {"/srv/bin/pos\\?", {"/srv/bin/pos?"}},
    {"$POST x", {}, "$POST", "a variable"},
    {"post \"$(date)\"", {}, "", "a command substitution"},
    {"post `date`", {}, "", "a command substitution"},
    {"eval post", {}, "eval", "a builtin that runs other code"},
    {"nice post", {}, "nice", "a program that runs another program"},
    {"/usr/bin/env post", {}, "/usr/bin/env", "a program that runs another program"},
    {"run-parts /srv/hooks", {}, "run-parts", "a program that runs another program"},
    {"script -qc post /dev/null", {}, "script", "a program that runs another program"},
    {"setpriv --reuid=1 post", {}, "setpriv", "a program that runs another program"},
    {"sg bbs post", {}, "sg", "a program that runs another program"},
    {"setarch x86_64 post", {}, "setarch", "a program that runs another program"},
    {"post | /usr/bin/bash5.2", {}, "/usr/bin/bash5.2", "a program that runs another program"},
    {"shred x", {"shred"}},
    // What a program does with its arguments is its own: a filter's or an
    // interpreter's script is the command's text, or a file it is handed.
    {"perl -pe 's/\\e//g' %t | /usr/bin/logger -t week", {"perl", "/usr/bin/logger"}},
    {"python3 /srv/post.py %t", {"python3"}},
    {"sed -e 's/f/x/' -n %t | post", {"sed", "post"}},
    {"awk -v f=1 -F: '{print}' x; make -C /srv post", {"awk", "make"}},
    {"f() { post; }", {}, "f", "a function definition"},
    {"for i in 1; do post; done", {}, "for", "syntax this check does not follow"},
    {"cat <<EOF", {}, "", "a here-document"},
    {"post 'unfinished", {}, "", "an unfinished quote"},
    {"/srv/bin/pos? x", {}, "/srv/bin/pos?", "a pattern the shell expands"},
    {"/srv/bin/[p]ost", {}, "/srv/bin/[p]ost", "a pattern the shell expands"},
    {"/srv/*/post", {}, "/srv/*/post", "a pattern the shell expands"},
    {"~/bin/post", {}, "~/bin/post", "a home directory the shell expands"},
    {"cd /srv && ./post", {}, "cd", "a builtin that changes where the shell finds programs"},
    {"PATH=/x post", {}, "PATH=/x", "a PATH of the command's own"},
    {"PATH=/x; post", {}, "PATH=/x", "a PATH of the command's own"},
    {"export PATH=/x; post", {}, "export", "a builtin that changes where the shell finds programs"},
    {"read PATH; post", {}, "read", "a builtin that changes where the shell finds programs"},
    {"alias post=x; post", {}, "alias", "a builtin that changes where the shell finds programs"},
};

TEST(CommandWords, ProgramsOrTheFirstWordThatCannotBeTold) {
  for (const WordsCase& c : kCommands) {
    SCOPED_TRACE(c.command);
    const CommandWords got = commandwords(c.command);
    EXPECT_EQ(got.unresolved, c.unresolved);
    EXPECT_EQ(got.why, c.why);
    // Programs are compared only where no reason is expected, so the empty lists in the unresolved
    // rows are placeholders and say nothing about what commandwords() leaves there.
    if (*c.why == '\0') {
      EXPECT_EQ(got.programs, c.programs);
    }
  }
}

}  // namespace
}  // namespace clanrank
