# Writes OUT, a header that defines CLANRANK_BUILD: the commit the tree at
# SOURCE_DIR was built from, when git can tell it (" (commit 0123abcd4567)",
# and ", with changes" when the tree differs from it), or nothing. Run at
# every build, so --version tells apart builds of one release; the header
# is rewritten only when it changes, so nothing is rebuilt for nothing.
execute_process(
  COMMAND git -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
  OUTPUT_VARIABLE commit
  RESULT_VARIABLE found
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET)
set(build "")
if(found EQUAL 0 AND NOT commit STREQUAL "")
  execute_process(
    COMMAND git -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changes
    ERROR_QUIET)
  set(build " (commit ${commit}")
  if(NOT changes STREQUAL "")
    string(APPEND build ", with changes")
  endif()
  string(APPEND build ")")
endif()
set(text "// Made by cmake/buildid.cmake at each build.\n#define CLANRANK_BUILD \"${build}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
