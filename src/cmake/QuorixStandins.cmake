# quorix_link_with_standins(TARGET name SOURCES ... LIBS ...)
#
# Functions that later work provides (game code, the renderer context, parts of the runtime)
# do not exist yet. So that the program still links and runs as far as it is built, the build
# first runs a probe of the same sources and libraries: a link rule that does not link but reads
# the symbol tables of the link's inputs (objects, archive members the link would take, shared
# libraries, the compiler's own start files and libraries) and lists what the link would leave
# undefined, in the report "<target>_missing.log" worded as a linker words it. It then generates
# into the build folder one stand-in per missing symbol; each ends the program through the
# runtime's fatal path with "<name> is not available in this build". The list is derived at build
# time, never by hand, and empties itself as the real definitions arrive. The program users run
# takes no stand-in (COMPLETE below): a symbol missing there fails its build. Reading the tables
# (kept once per file under "symbol-tables" in the build folder) costs a fraction of a link.
set(QUORIX_STANDINS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/standins.sh)

# OBJECTS names object files compiled elsewhere (for example chosen files of a game topic) that
# both the probe and the program link. The probe link fails when an object of the program
# defines a function that a library of this build also holds (which of the two runs would
# depend on which library members the link pulls in); REPLACES names the library functions a
# test deliberately replaces (the runtime's calls a test must make fail), whose library member
# then must not be pulled in at all, or the link fails on the duplicate.
# PROPERTIES are CTest properties given to every case of a TEST (for example RUN_SERIAL).
# COMPLETE marks a program that must link with no stand-in at all (the program users run): its
# build fails, listing the missing symbols, when the probe's report names any. GAME_PCH compiles
# a TEST's sources with the game tests' precompiled header (see quorix_use_test_pch).
function(quorix_link_with_standins)
  cmake_parse_arguments(S "COMPLETE;GAME_PCH" "TARGET;KIND" "SOURCES;OBJECTS;LIBS;REPLACES;PROPERTIES" ${ARGN})
  # Callers in folders added before this file was included do not see the variable above.
  set(QUORIX_STANDINS_SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/standins.sh)
  # The sources compile once, into `<target>_objects`; the probe and the real program link the
  # same objects. Callers set compile definitions and include folders on `<target>_objects`.
  set(objects ${S_TARGET}_objects)
  set(probe ${S_TARGET}_standin_probe)
  set(log ${CMAKE_CURRENT_BINARY_DIR}/${S_TARGET}_missing.log)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${S_TARGET}_standins.cpp)
  add_library(${objects} OBJECT ${S_SOURCES})
  target_link_libraries(${objects} PUBLIC ${S_LIBS})
  quorix_warnings(${objects})
  if(S_KIND STREQUAL "TEST")
    target_link_libraries(${objects} PUBLIC GTest::gtest GTest::gmock)
    if(S_GAME_PCH)
      quorix_use_test_pch(${objects} GAME)
    else()
      quorix_use_test_pch(${objects})
    endif()
  elseif(S_KIND STREQUAL "BENCH")
    target_link_libraries(${objects} PUBLIC benchmark::benchmark)
  endif()
  add_executable(${probe} EXCLUDE_FROM_ALL ${S_OBJECTS})
  target_link_libraries(${probe} PRIVATE ${objects} ${S_LIBS})
  if(S_KIND STREQUAL "TEST")
    target_link_libraries(${probe} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  elseif(S_KIND STREQUAL "BENCH")
    target_link_libraries(${probe} PRIVATE benchmark::benchmark benchmark::benchmark_main)
  endif()
  set(replaced -)
  if(S_REPLACES)
    string(REPLACE ";" "," replaced "${S_REPLACES}")
  endif()
  set_target_properties(${probe} PROPERTIES
    RULE_LAUNCH_LINK "env QUORIX_SYMBOL_TABLES=${PROJECT_BINARY_DIR}/symbol-tables bash ${QUORIX_STANDINS_SCRIPT} link ${log} ${replaced}"
    LINK_DEPENDS "${QUORIX_STANDINS_SCRIPT};${CMAKE_CURRENT_FUNCTION_LIST_DIR}/symbol_probe.pl")
  if(S_COMPLETE)
    add_custom_command(OUTPUT ${generated}
      COMMAND bash ${QUORIX_STANDINS_SCRIPT} complete ${log} ${generated}
      DEPENDS ${probe} ${QUORIX_STANDINS_SCRIPT}
      COMMENT "Checking that ${S_TARGET} lacks no symbol in this build")
  else()
    add_custom_command(OUTPUT ${generated}
      COMMAND bash ${QUORIX_STANDINS_SCRIPT} generate ${log} ${generated}
      DEPENDS ${probe} ${QUORIX_STANDINS_SCRIPT}
      COMMENT "Listing the symbols ${S_TARGET} lacks in this build")
  endif()
  if(S_KIND STREQUAL "TEST")
    quorix_add_test(NAME ${S_TARGET} SOURCES ${generated} ${S_OBJECTS} LIBS ${objects} ${S_LIBS} NO_PCH
      PROPERTIES ${S_PROPERTIES})
  elseif(S_KIND STREQUAL "BENCH")
    quorix_add_benchmark(NAME ${S_TARGET} SOURCES ${generated} ${S_OBJECTS} LIBS ${objects} ${S_LIBS})
  else()
    add_executable(${S_TARGET} ${generated} ${S_OBJECTS})
    target_link_libraries(${S_TARGET} PRIVATE ${objects} ${S_LIBS})
    quorix_warnings(${S_TARGET})
  endif()
endfunction()
