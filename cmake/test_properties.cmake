# Included by CTest after GoogleTest's discovery of one test executable (_zaza_test_executable in
# zaza.cmake): sets the environment of its tests and, when it holds suites of several labels,
# gives each test the label of the suite whose source defines it. GoogleTest lists the tests with
# their files in the same order as the names the discovery registered (ZAZA_TESTS_NAMES).
if(NOT EXISTS "${ZAZA_TESTS_EXE}" OR NOT DEFINED ${ZAZA_TESTS_NAMES})
  return()
endif()
set(names "${${ZAZA_TESTS_NAMES}}")
if(NOT names)
  return()
endif()
set_tests_properties(${names} PROPERTIES ENVIRONMENT "${ZAZA_TESTS_ENVIRONMENT}")
if(NOT ZAZA_TESTS_LABELS)
  return()
endif()

if(NOT EXISTS "${ZAZA_TESTS_LIST}" OR NOT "${ZAZA_TESTS_LIST}" IS_NEWER_THAN "${ZAZA_TESTS_EXE}")
  execute_process(COMMAND "${ZAZA_TESTS_EXE}" --gtest_list_tests "--gtest_output=json:${ZAZA_TESTS_LIST}"
    WORKING_DIRECTORY "${ZAZA_TESTS_BINARY_DIR}" OUTPUT_QUIET ERROR_QUIET TIMEOUT 120
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(WARNING "${ZAZA_TESTS_EXE}: listing its tests failed (${rc}); they get one label")
    file(REMOVE "${ZAZA_TESTS_LIST}")
    set_tests_properties(${names} PROPERTIES LABELS "${ZAZA_TESTS_LABEL}")
    return()
  endif()
endif()

# One "file" line per test, in order.
file(STRINGS "${ZAZA_TESTS_LIST}" files REGEX "^          \"file\": \".*\",$")
list(LENGTH files n_files)
list(LENGTH names n_names)
if(NOT n_files EQUAL n_names)
  message(WARNING "${ZAZA_TESTS_EXE}: ${n_files} tests listed, ${n_names} registered; they get one label")
  set_tests_properties(${names} PROPERTIES LABELS "${ZAZA_TESTS_LABEL}")
  return()
endif()
foreach(pair IN LISTS ZAZA_TESTS_LABELS)
  string(REGEX REPLACE "=[^=]*$" "" f "${pair}")
  string(REGEX REPLACE ".*=" "" label "${pair}")
  set("zaza_label_${f}" "${label}")
endforeach()
math(EXPR last "${n_files} - 1")
foreach(i RANGE ${last})
  list(GET files ${i} f)
  string(REGEX REPLACE "^          \"file\": \"(.*)\",$" "\\1" f "${f}")
  string(REPLACE "\\/" "/" f "${f}")  # JSON writes "/" as "\/"
  # Relative when the compiler cache rewrote it: to the build folder, where the compiler ran.
  get_filename_component(f "${f}" ABSOLUTE BASE_DIR "${ZAZA_TESTS_BINARY_DIR}")
  file(RELATIVE_PATH f "${ZAZA_TESTS_SOURCE_DIR}" "${f}")
  set(label "${ZAZA_TESTS_LABEL}")
  if(DEFINED "zaza_label_${f}")
    set(label "${zaza_label_${f}}")
  endif()
  list(GET names ${i} name)
  set_tests_properties("${name}" PROPERTIES LABELS "${label}")
endforeach()
