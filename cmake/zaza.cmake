# Small helpers shared by every folder's CMakeLists.txt.

set(ZAZA_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
# Seconds a GoogleTest test may run before CTest stops it and counts it failed. Above the 600 s
# that the peer suites give each LibreOffice conversion they run, so their own bound speaks first.
set(ZAZA_TEST_TIMEOUT 1200 CACHE STRING "seconds a GoogleTest test may run")
# Test sources of one executable compiled together, this many to a compilation (0 or 1: one by one).
# Each test source spends most of its compiling on the same headers (GoogleTest, the engine's) and
# the same template instantiations: six of them took less than half the time together.
set(ZAZA_TEST_UNITY 8 CACHE STRING "test sources compiled together in one compilation")
# Test folders (tests/engine/doc: engine_doc) compiled one source at a time, for a folder whose
# sources define the same names. None today: where two test files had helpers of the same name, each
# file's code is in a namespace named after the file.
set(ZAZA_TEST_UNITY_EXCLUDE "")

# Library sources compiled together, this many to a compilation (0 or 1: one by one). A library
# source spent most of its compiling on the headers it shares with the others of its library.
set(ZAZA_UNITY 8 CACHE STRING "library sources compiled together in one compilation")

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

# zaza_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [HOSTILE] [GENERATES] [LABELS l1 l2])
# GoogleTest suites registered with CTest, one CTest test per GoogleTest test. HOSTILE marks suites
# that feed hostile input (truncated, corrupted, oversized files): only those are built and run in
# the sanitizer build, which keeps that second build small. GENERATES marks a hostile suite that
# builds its large inputs in its own code: it stays optimised in the sanitizer build (below).
#
# NAME is an object library, so target_* calls on it after zaza_test (include folders, definitions,
# dependencies) apply to its sources. The suites of one folder are linked into one executable,
# bin/<folder>_tests (tests/engine/docx: engine_docx_tests), at the end of the folder: every test
# executable links the big engine libraries, which an executable per suite did 128 times.
# A suite given compile definitions or options of its own keeps an executable to itself
# (bin/<folder>_<NAME>): they may change what the headers it shares with the others mean. A source
# named by several suites of a folder is compiled once, with the first suite's settings.
function(zaza_test name)
  cmake_parse_arguments(T "HOSTILE;GENERATES" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(ZAZA_SANITIZE AND NOT T_HOSTILE)
    return()
  endif()
  add_library(${name} OBJECT ${T_SOURCES})
  target_link_libraries(${name} PUBLIC ${T_LIBS} GTest::gtest)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE
    ZAZA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZAZA_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
  # The suites' own sources at -O1 in an optimised build (the code they test keeps its -O2): their
  # thousands of assertions took most of a cold build's compiling, -O2 a third more than -O1.
  if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$" AND NOT ZAZA_SANITIZE)
    target_compile_options(${name} PRIVATE -O1)
  endif()
  # Under the sanitizers the suites' own sources were a third of that tree's compiling, and most
  # hostile runs spend their time in the engine, which keeps its -O1. A suite that builds its large
  # crafted documents in its own code (GENERATES) keeps -O1 too: unoptimised, those generators
  # made its tests up to twice as slow.
  if(ZAZA_SANITIZE AND NOT T_GENERATES)
    target_compile_options(${name} PRIVATE -O0)
    set_property(TARGET ${name} PROPERTY ZAZA_TEST_UNOPTIMISED ON)
  endif()
  # One label a suite: HOSTILE wins, since the sanitizer run selects on it.
  if(T_HOSTILE)
    set(label hostile)
  elseif(T_LABELS)
    list(GET T_LABELS 0 label)
  else()
    set(label ${name})
  endif()
  get_target_property(defs ${name} COMPILE_DEFINITIONS)
  get_target_property(opts ${name} COMPILE_OPTIONS)
  set_target_properties(${name} PROPERTIES ZAZA_TEST_LABEL ${label}
    ZAZA_TEST_SETTINGS "${defs}|${opts}")
  get_property(suites DIRECTORY PROPERTY ZAZA_TEST_SUITES)
  if(NOT suites)
    cmake_language(DEFER CALL _zaza_link_tests)
  endif()
  set_property(DIRECTORY APPEND PROPERTY ZAZA_TEST_SUITES ${name})
endfunction()

# The end of a folder's zaza_test calls: its test executables and their CTest registration.
function(_zaza_link_tests)
  get_property(suites DIRECTORY PROPERTY ZAZA_TEST_SUITES)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "[^A-Za-z0-9]+" "_" folder "${rel}")
  set(together "")
  set(seen "")
  foreach(s ${suites})
    get_target_property(defs ${s} COMPILE_DEFINITIONS)
    get_target_property(opts ${s} COMPILE_OPTIONS)
    get_target_property(settings ${s} ZAZA_TEST_SETTINGS)
    if(NOT "${defs}|${opts}" STREQUAL "${settings}")
      _zaza_test_executable(${folder}_${s} ${s})
      continue()
    endif()
    # Sources already in the executable (a shared helper) are left out of later suites.
    get_target_property(srcs ${s} SOURCES)
    set(kept "")
    foreach(f ${srcs})
      get_filename_component(abs "${f}" ABSOLUTE)
      if(NOT abs IN_LIST seen)
        list(APPEND kept "${f}")
        list(APPEND seen "${abs}")
      endif()
    endforeach()
    if(NOT kept)
      _zaza_test_executable(${folder}_${s} ${s})
      continue()
    endif()
    set_property(TARGET ${s} PROPERTY SOURCES ${kept})
    list(APPEND together ${s})
  endforeach()
  if(together)
    _zaza_test_executable(${folder}_tests ${together})
  endif()
endfunction()

# _zaza_unity_objects(EXE SUITE...): when the suites share their settings, compiles their sources
# in groups of ZAZA_TEST_UNITY, each group one source including them, in an object library with the
# settings of all the suites. The suites keep their sources (CTest's labels by file read them), as
# headers nothing compiles. Sets ZAZA_UNITY_OBJECTS in the caller to that library, or to nothing
# when the sources are compiled one at a time (ZAZA_TEST_UNITY below 2).
function(_zaza_unity_objects exe)
  set(ZAZA_UNITY_OBJECTS "" PARENT_SCOPE)
  set(sources "")
  foreach(s ${ARGN})
    get_target_property(srcs ${s} SOURCES)
    foreach(f ${srcs})
      get_filename_component(abs "${f}" ABSOLUTE)
      if(abs MATCHES "\\.(cpp|cc|cxx)$")
        list(APPEND sources "${abs}")
      endif()
    endforeach()
  endforeach()
  list(LENGTH sources n)
  # Even a single source goes through its group file: a source is a header for every target of the
  # folder or for none.
  if(ZAZA_TEST_UNITY LESS 2 OR n EQUAL 0 OR folder IN_LIST ZAZA_TEST_UNITY_EXCLUDE)
    return()
  endif()
  # Unoptimised suites (zaza_test, under the sanitizers) are grouped apart from the others, their
  # groups compiled at -O0.
  set(optimised "")
  set(unoptimised "")
  foreach(s ${ARGN})
    get_target_property(quick ${s} ZAZA_TEST_UNOPTIMISED)
    get_target_property(srcs ${s} SOURCES)
    foreach(f ${srcs})
      get_filename_component(abs "${f}" ABSOLUTE)
      if(NOT abs MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      elseif(quick)
        list(APPEND unoptimised "${abs}")
      else()
        list(APPEND optimised "${abs}")
      endif()
    endforeach()
  endforeach()
  set(units "")
  if(optimised)
    _zaza_unity_units(units ${CMAKE_CURRENT_BINARY_DIR}/${exe} ${ZAZA_TEST_UNITY} ${optimised})
  endif()
  if(unoptimised)
    _zaza_unity_units(quick_units ${CMAKE_CURRENT_BINARY_DIR}/${exe}_O0 ${ZAZA_TEST_UNITY} ${unoptimised})
    set_source_files_properties(${quick_units} PROPERTIES COMPILE_OPTIONS -O0)
    list(APPEND units ${quick_units})
  endif()
  set_source_files_properties(${sources} PROPERTIES HEADER_FILE_ONLY ON)
  add_library(${exe}_unity OBJECT ${units})
  foreach(prop INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_LIBRARIES
      INTERFACE_LINK_LIBRARIES MANUALLY_ADDED_DEPENDENCIES)
    set(values "")
    foreach(s ${ARGN})
      get_target_property(v ${s} ${prop})
      if(v)
        list(APPEND values ${v})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES values)
    # -O0 is the groups' own, above.
    if(prop STREQUAL "COMPILE_OPTIONS")
      list(REMOVE_ITEM values -O0)
    endif()
    if(values STREQUAL "")
      continue()
    endif()
    if(prop STREQUAL "MANUALLY_ADDED_DEPENDENCIES")
      add_dependencies(${exe}_unity ${values})
    else()
      set_property(TARGET ${exe}_unity PROPERTY ${prop} ${values})
    endif()
  endforeach()
  set(ZAZA_UNITY_OBJECTS ${exe}_unity PARENT_SCOPE)
endfunction()

# _zaza_test_executable(EXE SUITE...): one executable of the suites' objects, each test run by
# CTest in the suites' folder, with the label of the suite that holds it.
function(_zaza_test_executable exe)
  set(suites ${ARGN})
  add_executable(${exe})
  _zaza_unity_objects(${exe} ${suites})
  if(ZAZA_UNITY_OBJECTS)
    target_link_libraries(${exe} PRIVATE ${ZAZA_UNITY_OBJECTS} GTest::gtest GTest::gtest_main)
  else()
    target_link_libraries(${exe} PRIVATE ${suites} GTest::gtest GTest::gtest_main)
  endif()
  if(ZAZA_SANITIZE)
    add_dependencies(hostile_tests ${exe})
  endif()
  set(labels "")
  set(by_file "")
  foreach(s ${suites})
    get_target_property(label ${s} ZAZA_TEST_LABEL)
    list(APPEND labels ${label})
    get_target_property(srcs ${s} SOURCES)
    foreach(f ${srcs})
      get_filename_component(abs "${f}" ABSOLUTE)
      file(RELATIVE_PATH f_rel ${CMAKE_SOURCE_DIR} ${abs})
      list(APPEND by_file "${f_rel}=${label}")
    endforeach()
  endforeach()
  list(GET labels 0 first)
  list(REMOVE_DUPLICATES labels)
  list(LENGTH labels n)
  if(n EQUAL 1)
    set(by_file "")
    set(label_property LABELS ${first})
  else()
    # CTest adds labels rather than replacing them: the script below gives each its one label.
    set(label_property "")
  endif()
  # A test that hangs fails after ZAZA_TEST_TIMEOUT seconds, and CTest names it. Listing the tests
  # of a large executable on a loaded machine may take longer than GoogleTest's default 5 s.
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_LIST ${exe}_TESTS
    PROPERTIES ${label_property} SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" TIMEOUT ${ZAZA_TEST_TIMEOUT})
  # GoogleTest suites of the folder whose tests share files made once a run (zaza_test_one_at_a_time).
  get_property(one_at_a_time DIRECTORY PROPERTY ZAZA_TEST_ONE_AT_A_TIME)
  # What the discovery cannot pass through (a list-valued property, a label per test) is set
  # after it, by a script CTest includes next.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_properties.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(ZAZA_TESTS_EXE [==[$<TARGET_FILE:${exe}>]==])
set(ZAZA_TESTS_NAMES ${exe}_TESTS)
set(ZAZA_TESTS_ENVIRONMENT [==[ZAZA_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZAZA_BUILD_DIR=${CMAKE_BINARY_DIR}]==])
set(ZAZA_TESTS_LABELS [==[${by_file}]==])
set(ZAZA_TESTS_LABEL [==[${first}]==])
set(ZAZA_TESTS_ONE_AT_A_TIME [==[${one_at_a_time}]==])
set(ZAZA_TESTS_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${exe}_list.json]==])
set(ZAZA_TESTS_SOURCE_DIR [==[${CMAKE_SOURCE_DIR}]==])
set(ZAZA_TESTS_BINARY_DIR [==[${CMAKE_BINARY_DIR}]==])
include([==[${ZAZA_CMAKE_DIR}/test_properties.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# zaza_test_one_at_a_time(SUITE...): the tests of these GoogleTest suites (of this folder) share
# what the first of them makes (tests/support/shared_dir.hpp) and the others would only wait for
# it: CTest runs them one after another and gives the waiting slot to other tests.
function(zaza_test_one_at_a_time)
  set_property(DIRECTORY APPEND PROPERTY ZAZA_TEST_ONE_AT_A_TIME ${ARGN})
endfunction()

# zaza_bench(NAME SOURCES ... LIBS ...): one Google Benchmark executable (not run by the tests).
function(zaza_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# zaza_unity(DIR...): the static libraries and executables defined in each DIR and below compile
# their C++ sources in groups of ZAZA_UNITY, each group one generated source including them, in the
# target's build folder. A source with settings of its own, a generated one, or one that two
# targets of a folder share is compiled by itself. A source that cannot share a compilation with
# the others of its target gets SKIP_UNITY_BUILD_INCLUSION, with a comment saying why.
function(zaza_unity)
  if(ZAZA_UNITY LESS 2)
    return()
  endif()
  foreach(dir ${ARGN})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    set(compiled "")
    set(shared "")
    set(units_of "")
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      list(APPEND units_of ${t})
      _zaza_unity_candidates(${t} mine)
      foreach(f ${mine})
        if(f IN_LIST compiled)
          list(APPEND shared ${f})
        endif()
      endforeach()
      list(APPEND compiled ${mine})
    endforeach()
    foreach(t ${units_of})
      _zaza_unity_target(${t} "${shared}")
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    if(subdirs)
      zaza_unity(${subdirs})
    endif()
  endforeach()
endfunction()

# _zaza_unity_candidates(TARGET VAR): the absolute paths of TARGET's C++ sources that take the
# target's settings only.
function(_zaza_unity_candidates t var)
  get_target_property(srcs ${t} SOURCES)
  get_target_property(src_dir ${t} SOURCE_DIR)
  set(out "")
  foreach(f ${srcs})
    if(f MATCHES "\\$<" OR NOT f MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_filename_component(abs "${f}" ABSOLUTE BASE_DIR ${src_dir})
    set(own OFF)
    foreach(p COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES OBJECT_DEPENDS
        GENERATED HEADER_FILE_ONLY SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(v "${abs}" TARGET_DIRECTORY ${t} ${p})
      if(v)
        set(own ON)
      endif()
    endforeach()
    if(NOT own)
      list(APPEND out "${abs}")
    endif()
  endforeach()
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

# _zaza_unity_target(TARGET SHARED): TARGET's candidate sources not in SHARED, ZAZA_UNITY to a
# generated source; they stay in the target as headers, so an edit still rebuilds their group.
function(_zaza_unity_target t shared)
  _zaza_unity_candidates(${t} mine)
  set(sources "")
  foreach(f ${mine})
    if(NOT f IN_LIST shared)
      list(APPEND sources "${f}")
    endif()
  endforeach()
  list(LENGTH sources n)
  if(n LESS 2)
    return()
  endif()
  get_target_property(bin_dir ${t} BINARY_DIR)
  _zaza_unity_units(units ${bin_dir}/${t} ${ZAZA_UNITY} ${sources})
  set_source_files_properties(${sources} TARGET_DIRECTORY ${t} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${t} PRIVATE ${units})
endfunction()

# _zaza_unity_units(VAR STEM BATCH SOURCE...): generates STEM_unity_0.cpp, STEM_unity_1.cpp, …, each
# including BATCH of the sources in turn; sets VAR to their paths.
function(_zaza_unity_units var stem batch)
  get_filename_component(dir ${stem} DIRECTORY)
  list(LENGTH ARGN n)
  set(units "")
  set(i 0)
  set(content "")
  foreach(f ${ARGN})
    # Relative, as the compiler cache makes the other paths: a clone elsewhere reuses its results.
    file(RELATIVE_PATH rel ${dir} ${f})
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR i "${i} + 1")
    math(EXPR at_end "${i} % ${batch}")
    if(at_end EQUAL 0 OR i EQUAL n)
      list(LENGTH units k)
      set(unit ${stem}_unity_${k}.cpp)
      file(GENERATE OUTPUT ${unit} CONTENT "${content}")
      list(APPEND units ${unit})
      set(content "")
    endif()
  endforeach()
  set(${var} "${units}" PARENT_SCOPE)
endfunction()
