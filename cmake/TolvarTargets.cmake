# tolvar_unity(TARGET): compiles TARGET's sources in batches when TOLVAR_UNITY
# is on. Sources in one batch share one translation unit, so their file-local
# names (anonymous namespaces, statics) must not collide.
function(tolvar_unity target)
  if(TOLVAR_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TOLVAR_UNITY_BATCH_SIZE})
  endif()
endfunction()

# tolvar_library(NAME [EXCLUDE_DIRS dir...] DEPS ...): a static library from
# every .cpp under the calling directory, except those under the listed
# subdirectories (which build libraries of their own). Sources are globbed so
# that adding a file to an area needs no edit of a shared list. An area
# without sources yet is an interface library.
function(tolvar_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE_DIRS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.S)
  foreach(dir IN LISTS ARG_EXCLUDE_DIRS)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    tolvar_unity(${name})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# tolvar_embed(TARGET SYMBOL FILE): links FILE's bytes into TARGET, readable as
#   extern "C" const char SYMBOL_begin[], SYMBOL_end[];
# through the assembler's .incbin, so large data never becomes a giant array.
function(tolvar_embed target symbol file)
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S)
  file(WRITE ${asm}.in
"    .section .rodata
    .global ${symbol}_begin
    .global ${symbol}_end
    .balign 16
${symbol}_begin:
    .incbin \"${file}\"
${symbol}_end:
    .byte 0
    .section .note.GNU-stack,\"\",@progbits
")
  configure_file(${asm}.in ${asm} COPYONLY)
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${file})
  target_sources(${target} PRIVATE ${asm})
endfunction()

# tolvar_test(NAME SOURCES... DEPS ...): one GoogleTest executable registered with CTest.
function(tolvar_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tolvar_unity(${name})
  # Every executable's main fences its tests' temporary root off from the
  # repository it puts above it (tests/support/fenced_main.cpp).
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tolvar_fenced_main GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # The tests' own code is not instrumented: the checks are for the program,
  # whose libraries keep them all, and whose executable runs every command
  # test with nothing but checked code. Instrumenting the tests was a third
  # of a test batch's compile time (AddressSanitizer a fifth, the undefined-
  # behaviour checks the rest). The sanitizers' runtimes are linked all the
  # same, so every allocation and free, the tests' too, stays checked.
  # Unoptimised as well (-Og compiled a test batch half as slowly again and
  # buys the tests' own code nothing), and without line tables: a report's
  # frames in test code still name their functions.
  if(TOLVAR_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=all -O0 -g0)
    if(TOLVAR_TEST_CLANGXX)
      # The build's own launcher (ccache) runs after the swap, around clang++.
      set(launcher ${CMAKE_SOURCE_DIR}/cmake/compile_with_clang.sh ${CMAKE_CXX_COMPILER} ${TOLVAR_TEST_CLANGXX})
      list(APPEND launcher ${CMAKE_CXX_COMPILER_LAUNCHER})
      set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
    endif()
  endif()
  target_compile_definitions(${name} PRIVATE
    TOLVAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TOLVAR_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    TOLVAR_BINARY_PATH="${TOLVAR_PROGRAM_FILE}")
  # Tests that run the program find it at TOLVAR_BINARY_PATH; `make test` builds
  # everything first. No build dependency here, so an area's tests build alone.
  #
  # One CTest test per suite (cmake/TolvarGtestSuites.cmake), listed when the
  # executable is built. Until it is, CTest sees one failing placeholder, so
  # tests that were never built cannot pass unnoticed.
  string(REGEX REPLACE "^tolvar_(.*)_tests$" "\\1" group ${name})
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}> -D GROUP=${group}
            -D WORKDIR=${CMAKE_CURRENT_BINARY_DIR} -D TIMEOUT=900 -D OUTPUT=${suites}
            -P ${CMAKE_SOURCE_DIR}/cmake/TolvarGtestSuites.cmake
    BYPRODUCTS ${suites}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [=[${suites}]=])\n"
    "  include([=[${suites}]=])\n"
    "else()\n"
    "  add_test([=[${name}_NOT_BUILT]=] [=[${name}_NOT_BUILT]=])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# tolvar_area_tests(AREA DEPS ...): every .cpp under tests/AREA as one test executable.
function(tolvar_area_tests area)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
  if(sources)
    tolvar_test(tolvar_${area}_tests SOURCES ${sources} DEPS ${ARG_DEPS})
  endif()
endfunction()
