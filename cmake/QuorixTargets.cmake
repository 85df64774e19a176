# Helpers shared by every component's CMakeLists.

# Warnings every target of ours builds with.
function(quorix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# Game code and translated microcode must compute exactly as the console does: no fused
# multiply-add, no fast-math, SSE floating point and wrapping signed arithmetic.
function(quorix_console_math target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math -msse2 -mfpmath=sse -fwrapv)
endfunction()

# Precompiled headers. Test programs share one precompiled GoogleTest with the few standard headers
# nearly all of them include, built once per flavour of position-independent code: GCC accepts a
# precompiled header only under the same -fPIC/-fPIE setting, and executables compile with -fPIE
# while object and static libraries compile with -fPIC. Keep it small: GCC maps the header whole
# into every compile that uses it and instantiates again, in each, the templates that its headers'
# inline code names, used or not. With GoogleMock, nlohmann-json and the heavier standard headers
# (threads, clocks, files) in it, a test compile took about two seconds more on average (one of a
# test that uses GoogleTest alone, three), against the parsing saved in the few tests that use them;
# those tests include them themselves.
set(QUORIX_TEST_PCH_HEADERS
  <gtest/gtest.h> <algorithm> <array> <bit> <cmath> <cstdint> <cstring> <functional> <map> <string>
  <vector>)
# The game tests link no SDL and so have a header of their own (see QUORIX_TEST_DEFINITIONS), with
# the same contents.
set(QUORIX_GAME_TEST_PCH_HEADERS ${QUORIX_TEST_PCH_HEADERS})
# Test programs' own C++ sources (fixtures, expectations; never the library or game code they run)
# compile at -Og: less compile time than -O2, and the time a test takes is spent in the code under
# test. Their precompiled headers are built at the same level. C sources in test programs are code
# under test or native references for it, and keep the build's level, as does the C header they
# share: GCC 12 crashes (in its interprocedural constant propagation) on a file compiled at -O2
# with a header precompiled at -Og.
set(QUORIX_TEST_OPTIMISATION -Og)
# SDL's compile flags define _REENTRANT, which the C library's headers look at: GCC refuses a
# precompiled header made without a macro the compile defines, and the test programs that link SDL
# parsed every header themselves. Every compile that uses the shared header, and the header, define
# it (it changes nothing on glibc, where it is an old synonym of a POSIX level that C++ and the GNU
# default exceed). The game tests link no SDL and have a header of their own.
set(QUORIX_TEST_DEFINITIONS _REENTRANT)
function(quorix_pch_host name kind)
  if(TARGET ${name})
    return()
  endif()
  set(pch_headers ${QUORIX_TEST_PCH_HEADERS})
  if(name MATCHES "^quorix_game_test_pch_")
    set(pch_headers ${QUORIX_GAME_TEST_PCH_HEADERS})
  endif()
  # A C source too: a program with C sources reuses a precompiled header for C as well.
  set(source ${PROJECT_BINARY_DIR}/pch/${name}.cpp)
  set(c_source ${PROJECT_BINARY_DIR}/pch/${name}.c)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Holds the shared precompiled headers of the test programs.\n")
  file(CONFIGURE OUTPUT ${c_source} CONTENT "/* Holds the precompiled header of the tests' C sources. */\n")
  add_library(${name} OBJECT ${source} ${c_source})
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QUORIX_TEST_OPTIMISATION}>)
  if(NOT name MATCHES "^quorix_game_test_pch_")
    target_compile_definitions(${name} PRIVATE ${QUORIX_TEST_DEFINITIONS})
  endif()
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json)
  if(kind STREQUAL "PIE")
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE -fPIE)
  endif()
  list(TRANSFORM pch_headers REPLACE ">$" "$<ANGLE-R>" OUTPUT_VARIABLE headers)
  list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM headers APPEND ">")
  target_precompile_headers(${name} PRIVATE ${headers} "$<$<COMPILE_LANGUAGE:C>:<stdint.h$<ANGLE-R>>")
endfunction()

# quorix_precompile(target header...): precompiles the given heavy headers (C++ only) for one
# library whose sources nearly all include them (nlohmann-json, Vulkan, Dear ImGui).
function(quorix_precompile target)
  set(headers ${ARGN})
  list(TRANSFORM headers REPLACE ">$" "$<ANGLE-R>")
  list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM headers APPEND ">")
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# quorix_use_test_pch(target [GAME]): gives `target` (a test program, or an object library of test
# sources) the shared test headers precompiled, and the test sources' optimisation level and
# definitions; GAME the game tests' leaner set.
function(quorix_use_test_pch target)
  cmake_parse_arguments(P "GAME" "" "" ${ARGN})
  set(prefix quorix_test_pch)
  if(P_GAME)
    set(prefix quorix_game_test_pch)
  else()
    target_compile_definitions(${target} PRIVATE ${QUORIX_TEST_DEFINITIONS})
  endif()
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QUORIX_TEST_OPTIMISATION}>)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    quorix_pch_host(${prefix}_pie PIE)
    target_precompile_headers(${target} REUSE_FROM ${prefix}_pie)
  else()
    quorix_pch_host(${prefix}_pic PIC)
    target_precompile_headers(${target} REUSE_FROM ${prefix}_pic)
  endif()
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json)
endfunction()

# Every test that runs alone (RUN_SERIAL) also carries the label "serial": scripts/test.sh runs
# those one at a time, beside the others at a lower priority (see there).
set(QUORIX_SERIAL_LABEL serial)
# quorix_serial_labels(properties labels_var): appends the label "serial" to the list in
# `labels_var` when the CTest `properties` (key, value, ...) make a test run alone.
function(quorix_serial_labels properties labels_var)
  set(labels ${${labels_var}})
  list(FIND properties RUN_SERIAL at)
  if(at GREATER_EQUAL 0)
    math(EXPR value_at "${at} + 1")
    list(GET properties ${value_at} value)
    if(value)
      list(APPEND labels ${QUORIX_SERIAL_LABEL})
    endif()
  endif()
  set(${labels_var} ${labels} PARENT_SCOPE)
endfunction()

# quorix_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [PROPERTIES ...] [NO_PCH])
# One GoogleTest executable. By default CTest runs each of its cases in a process of its own, so
# that every case that starts the process-wide runtime gets a fresh process. A program that the
# folder runs whole (quorix_run_programs_whole) is instead one CTest entry, "<name>.whole", that
# runs all its cases in one process. NO_PCH is for programs whose test sources are compiled
# elsewhere (an object library linked through LIBS).
function(quorix_add_test)
  cmake_parse_arguments(T "NO_PCH" "NAME" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  if(NOT QUORIX_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  quorix_warnings(${T_NAME})
  if(NOT T_NO_PCH)
    quorix_use_test_pch(${T_NAME})
  endif()
  quorix_runs_whole(${T_NAME} whole)
  if(whole)
    quorix_add_whole_run(NAME ${T_NAME}.whole PROGRAM ${T_NAME} LABELS ${T_LABELS} PROPERTIES ${T_PROPERTIES})
    return()
  endif()
  # A case that skips itself (GTEST_SKIP) is reported by CTest as not run, with its reason: the
  # discovery gives every case GoogleTest's "[  SKIPPED ]" mark as SKIP_REGULAR_EXPRESSION. CTest
  # lets that mark win over the exit status, so it suits one case per process only, never an
  # entry that runs a whole program, where another case may fail.
  # Death tests re-run the program instead of forking it: the runtime and the mod loader keep
  # threads of their own, which a forked child would not have and could wait on forever.
  set(props TIMEOUT 300 ENVIRONMENT "GTEST_DEATH_TEST_STYLE=threadsafe")
  set(labels ${T_LABELS})
  quorix_serial_labels("${T_PROPERTIES}" labels)
  if(labels)
    list(APPEND props LABELS "${labels}")
  endif()
  if(T_PROPERTIES)
    list(APPEND props ${T_PROPERTIES})
  endif()
  gtest_discover_tests(${T_NAME} TEST_PREFIX "${T_NAME}." DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# quorix_run_serially(TESTS name ...): the named CTest tests (GoogleTest cases as discovered,
# prefix included) run with no other test beside them. For the slowest tests on the software
# driver, whose work shares the machine's cores with every test run in parallel: beside them a
# submission can wait for minutes. Call it in the folder that discovers the tests, after they
# are discovered (CTest reads the folder's test files in order); a name not discovered is
# ignored.
function(quorix_run_serially)
  cmake_parse_arguments(S "" "" "TESTS" ${ARGN})
  if(NOT QUORIX_BUILD_TESTS)
    return()
  endif()
  string(MD5 _key "${S_TESTS}")
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/serial-${_key}.cmake)
  set(_content "")
  foreach(_test IN LISTS S_TESTS)
    # (CTest's own scripts set a test's properties only through set_tests_properties, which
    # ignores a name not discovered; the label replaces the case's others.)
    string(APPEND _content "set_tests_properties([=[${_test}]=] PROPERTIES RUN_SERIAL TRUE LABELS ${QUORIX_SERIAL_LABEL})\n")
  endforeach()
  file(WRITE ${_file} "${_content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
endfunction()

# The CTest COST of the entries known to run long (a program's whole run, a benchmark's brief run),
# far above the default of 0 that every other entry has.
set(QUORIX_LONG_TEST_COST 1000)

# quorix_run_programs_whole(PATTERN regex [SERIAL name ...] [EXCEPT name ...]): every test
# program defined after this call in the calling folder (and the folders below it) whose target
# name matches `regex` runs whole: one CTest entry, "<program>.whole" (label "whole"), runs all its
# cases in one process, in place of an entry per case. That is the run that shows a case leaving
# the process in a state a later one trips on (a global, an event filter, a library's own state),
# which one process per case hides: what a renderer started a second time in one run meets. A
# failing case is named in the entry's output; `<program> --gtest_filter=...` runs one case alone.
# SERIAL names programs whose whole run goes alone (they hold the slowest cases on the software
# driver); EXCEPT names programs that keep an entry per case: those whose cases each start the
# process-wide runtime, which runs once per process. Call it before the programs are defined.
macro(quorix_run_programs_whole)
  cmake_parse_arguments(QUORIX_WHOLE "" "PATTERN" "SERIAL;EXCEPT" ${ARGN})
endmacro()

# quorix_runs_whole(target out): sets `out` to whether `target` runs whole in its folder.
function(quorix_runs_whole target out)
  set(whole FALSE)
  if(QUORIX_WHOLE_PATTERN AND target MATCHES "${QUORIX_WHOLE_PATTERN}" AND NOT target IN_LIST QUORIX_WHOLE_EXCEPT)
    set(whole TRUE)
  endif()
  set(${out} ${whole} PARENT_SCOPE)
endfunction()

# quorix_add_whole_run(NAME entry PROGRAM target [LABELS ...] [PROPERTIES ...] [ENVIRONMENT ...]):
# the CTest entry `entry` that runs the test program `target` with all its cases in one process.
# A whole run takes as long as all its cases together, the longest entries of a suite: COST starts
# them before the thousands of short ones, so that a parallel run on few cores does not end on one
# of them with the other cores idle. (CTest prefers the times it measured in an earlier run of the
# same build folder; a fresh build has none.)
function(quorix_add_whole_run)
  cmake_parse_arguments(W "" "NAME;PROGRAM" "LABELS;PROPERTIES;ENVIRONMENT" ${ARGN})
  add_test(NAME ${W_NAME} COMMAND ${W_PROGRAM})
  set(serial FALSE)
  if(W_PROGRAM IN_LIST QUORIX_WHOLE_SERIAL)
    set(serial TRUE)
  endif()
  if(W_PROPERTIES)
    set_tests_properties(${W_NAME} PROPERTIES ${W_PROPERTIES})
  endif()
  set(labels whole ${W_LABELS})
  if(serial)
    list(APPEND labels ${QUORIX_SERIAL_LABEL})
  endif()
  set(environment "GTEST_DEATH_TEST_STYLE=threadsafe" ${W_ENVIRONMENT})
  set_tests_properties(${W_NAME} PROPERTIES TIMEOUT 1800 LABELS "${labels}" RUN_SERIAL ${serial}
                       COST ${QUORIX_LONG_TEST_COST} ENVIRONMENT "${environment}")
endfunction()

# quorix_add_sync_validation_run(target LABEL label): the test program `target` runs a second
# time with the Vulkan validation layer's synchronisation checks on (missing or wrong barriers and
# semaphore waits between reads and writes: any hazard it reports is a validation error, which
# fails the test), as "<target>.sync.whole" when the program runs whole, else a ".sync." entry per
# case. The entries carry `label`.
set(QUORIX_SYNC_VALIDATION_ENVIRONMENT "VK_LAYER_ENABLES=VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT")
function(quorix_add_sync_validation_run target)
  cmake_parse_arguments(S "" "LABEL" "" ${ARGN})
  if(NOT TARGET ${target})
    return()
  endif()
  quorix_runs_whole(${target} whole)
  if(whole)
    quorix_add_whole_run(NAME ${target}.sync.whole PROGRAM ${target} LABELS ${S_LABEL}
                         ENVIRONMENT "${QUORIX_SYNC_VALIDATION_ENVIRONMENT}")
  else()
    gtest_discover_tests(${target} TEST_PREFIX "${target}.sync." DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300 LABELS "${S_LABEL}" ENVIRONMENT "${QUORIX_SYNC_VALIDATION_ENVIRONMENT}"
                                    ENVIRONMENT_MODIFICATION "GTEST_DEATH_TEST_STYLE=set:threadsafe")
  endif()
endfunction()

# quorix_add_benchmark(NAME name SOURCES ... LIBS ...): a Google Benchmark program; benchmarks
# are run by hand (they are not tests).
function(quorix_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT QUORIX_BUILD_BENCHMARKS)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  quorix_warnings(${B_NAME})
endfunction()

# quorix_add_benchmark_run(NAME bench [PROPERTIES ...]): the benchmark `bench` also runs once,
# in its brief form (QUORIX_BENCH_BRIEF, quorix_test/brief_run.h), as the CTest test
# `bench.runs`, so that a benchmark that can no longer run fails the tests: a benchmark ending
# with an error (Google Benchmark's "ERROR OCCURRED") or a non-zero status fails it. Its figures
# are not looked at.
function(quorix_add_benchmark_run)
  cmake_parse_arguments(R "" "NAME" "PROPERTIES" ${ARGN})
  if(NOT QUORIX_BUILD_TESTS OR NOT TARGET ${R_NAME})
    return()
  endif()
  add_test(NAME ${R_NAME}.runs COMMAND ${R_NAME})
  # Started early, as a program's whole run is (see quorix_run_programs_whole).
  set(labels benchmark-run)
  quorix_serial_labels("${R_PROPERTIES}" labels)
  set_tests_properties(${R_NAME}.runs PROPERTIES ENVIRONMENT "QUORIX_BENCH_BRIEF=1" FAIL_REGULAR_EXPRESSION "ERROR OCCURRED"
                       TIMEOUT 900 LABELS "${labels}" COST ${QUORIX_LONG_TEST_COST} ${R_PROPERTIES})
endfunction()

# quorix_tests_per_file(PREFIX p LIBS ... [LABELS ...] [GROUP target]): one test executable per
# *_test.cpp in the calling folder, named p_<file>, so that helpers' tests build independently.
# GROUP names a custom target that builds them all (for the sanitizer build).
function(quorix_tests_per_file)
  cmake_parse_arguments(T "" "PREFIX;GROUP" "LIBS;LABELS" ${ARGN})
  if(NOT QUORIX_BUILD_TESTS)
    return()
  endif()
  if(T_GROUP AND NOT TARGET ${T_GROUP})
    add_custom_target(${T_GROUP})
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(source IN LISTS test_sources)
    get_filename_component(stem ${source} NAME_WE)
    quorix_add_test(NAME ${T_PREFIX}_${stem} SOURCES ${source} LIBS ${T_LIBS} LABELS ${T_LABELS})
    if(T_GROUP)
      add_dependencies(${T_GROUP} ${T_PREFIX}_${stem})
    endif()
  endforeach()
endfunction()

# quorix_benchmarks_per_file(PREFIX p LIBS ...): one benchmark program per *_bench.cpp.
function(quorix_benchmarks_per_file)
  cmake_parse_arguments(B "" "PREFIX" "LIBS" ${ARGN})
  file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  foreach(source IN LISTS bench_sources)
    get_filename_component(stem ${source} NAME_WE)
    quorix_add_benchmark(NAME ${B_PREFIX}_${stem} SOURCES ${source} LIBS ${B_LIBS})
  endforeach()
endfunction()
