# Run after a GoogleTest executable is built (cmake -P): lists its tests and
# writes OUTPUT, a CTest file with one test per suite (`GROUP.Suite`, running
# `--gtest_filter=Suite.*`). A test case per process started every case's
# executable anew, which in the sanitizer build cost more than most cases
# themselves; a suite per process keeps suites apart and runs each case once.
#
#   -D TEST_EXECUTABLE=… -D GROUP=… -D WORKDIR=… -D TIMEOUT=… -D OUTPUT=…
cmake_minimum_required(VERSION 3.25)
foreach(var TEST_EXECUTABLE GROUP WORKDIR TIMEOUT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "TolvarGtestSuites.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 300)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${TEST_EXECUTABLE} failed (${status}):\n${errors}")
endif()

# Suite lines start in the first column and end in "." (a typed suite adds
# "  # TypeParam = …"); case lines are indented. Parameter texts may hold
# characters that are special in CMake lists (a trailing backslash would join
# two lines), and only suite names are needed.
string(REGEX REPLACE "[][;\\]" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
# Every line must stay one list element, or a suite could go unregistered.
string(REGEX MATCHALL "\n" breaks "${listing}")
list(LENGTH breaks break_count)
list(LENGTH lines line_count)
math(EXPR expected_count "${break_count} + 1")
if(NOT line_count EQUAL expected_count)
  message(FATAL_ERROR "could not split the test list of ${TEST_EXECUTABLE} into lines")
endif()
set(content "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND content
      "add_test([=[${GROUP}.${suite}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${GROUP}.${suite}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKDIR}]=] TIMEOUT ${TIMEOUT})\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suites")
endif()
file(WRITE "${OUTPUT}" "${content}")
