// An invariant check that holds in every build, release included.
#pragma once

#include <cstdio>
#include <cstdlib>

// Evaluates the condition once and, when it is false, prints the file, line and condition text,
// then aborts. The do/while (0) makes a use with its semicolon one statement, even under an
// unbraced if.
#define FUZZ_CHECK(cond)                                                                \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)
