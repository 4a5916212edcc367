# cmake -DSOURCE_DIR=<repo> -DOUT=<file.cpp> -DBUILD_TYPE=<config> -P build_info.cmake
# Writes the build information of the application (commit, local changes, commit count, build
# date) as a C++ source, touching the file only when the text changed so that an unchanged build
# relinks nothing. The date honours SOURCE_DATE_EPOCH, so reproducible builds can pin it.
set(commit "unknown")
set(seq 0)
set(dirty false)
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
  execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE out RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND out MATCHES "^[0-9a-f]+$")
    set(commit ${out})
    execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-list --count HEAD
      OUTPUT_VARIABLE out RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0 AND out MATCHES "^[0-9]+$")
      set(seq ${out})
    endif()
    # --no-optional-locks: never take the repository's index lock from inside a build.
    execute_process(COMMAND ${GIT_PROGRAM} --no-optional-locks -C ${SOURCE_DIR} status --porcelain --untracked-files=no
      OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0 AND NOT out STREQUAL "")
      set(dirty true)
    endif()
  endif()
endif()
string(TIMESTAMP date "%Y-%m-%d" UTC)
if(NOT BUILD_TYPE)
  set(BUILD_TYPE "default")
endif()
set(text "// Generated at build time by cmake/build_info.cmake.
#include \"httpd/build_info.hpp\"

namespace zaza_vezuzo::httpd {

BuildInfo build_info() { return BuildInfo{\"${commit}\", ${dirty}, ${seq}u, \"${date}\", \"${BUILD_TYPE}\"}; }

}  // namespace zaza_vezuzo::httpd
")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${text}")
