# Small helpers shared by every folder's CMakeLists.txt.

# zaza_add_subdirs(DIR [EXCLUDE name ...])
# Adds every direct child folder of DIR that has a CMakeLists.txt, in name order, so a new module
# folder joins the build without editing its parent.
function(zaza_add_subdirs dir)
  cmake_parse_arguments(S "" "" "EXCLUDE" ${ARGN})
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(child IN_LIST S_EXCLUDE)
      continue()
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# zaza_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [HOSTILE] [LABELS l1 l2])
# One GoogleTest executable registered with CTest. HOSTILE marks suites that feed hostile input
# (truncated, corrupted, oversized files): only those are built and run in the sanitizer build,
# which keeps that second build small.
function(zaza_test name)
  cmake_parse_arguments(T "HOSTILE" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(ZAZA_SANITIZE AND NOT T_HOSTILE)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(ZAZA_SANITIZE)
    add_dependencies(hostile_tests ${name})
  endif()
  target_compile_definitions(${name} PRIVATE
    ZAZA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZAZA_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
  # One label only: a list would be split into separate property arguments on its way through
  # gtest_discover_tests. HOSTILE wins, since the sanitizer run selects on it.
  if(T_HOSTILE)
    set(label hostile)
  elseif(T_LABELS)
    list(GET T_LABELS 0 label)
  else()
    set(label ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${label} SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
    ENVIRONMENT "ZAZA_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZAZA_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# zaza_bench(NAME SOURCES ... LIBS ...): one Google Benchmark executable (not run by the tests).
function(zaza_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
