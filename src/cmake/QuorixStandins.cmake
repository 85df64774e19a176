# quorix_link_with_standins(TARGET name SOURCES ... LIBS ...)
#
# Functions that later work provides (game code, the renderer context, parts of the runtime)
# do not exist yet. So that the program still links and runs as far as it is built, the build
# first links a probe of the same sources and libraries that tolerates unresolved symbols, reads
# the linker's list of what is missing, and generates into the build folder one stand-in per
# missing symbol; each ends the program through the runtime's fatal path with
# "<name> is not available in this build". The list is derived at build time, never by hand,
# and empties itself as the real definitions arrive.
set(QUORIX_STANDINS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/standins.sh)

function(quorix_link_with_standins)
  cmake_parse_arguments(S "" "TARGET;KIND" "SOURCES;LIBS" ${ARGN})
  # Callers in folders added before this file was included do not see the variable above.
  set(QUORIX_STANDINS_SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/standins.sh)
  set(probe ${S_TARGET}_standin_probe)
  set(log ${CMAKE_CURRENT_BINARY_DIR}/${S_TARGET}_missing.log)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${S_TARGET}_standins.cpp)
  add_executable(${probe} EXCLUDE_FROM_ALL ${S_SOURCES})
  target_link_libraries(${probe} PRIVATE ${S_LIBS})
  if(S_KIND STREQUAL "TEST")
    target_link_libraries(${probe} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  elseif(S_KIND STREQUAL "BENCH")
    target_link_libraries(${probe} PRIVATE benchmark::benchmark benchmark::benchmark_main)
  endif()
  target_link_options(${probe} PRIVATE -Wl,--warn-unresolved-symbols -Wl,--no-demangle)
  set_target_properties(${probe} PROPERTIES RULE_LAUNCH_LINK "bash ${QUORIX_STANDINS_SCRIPT} link ${log}")
  add_custom_command(OUTPUT ${generated}
    COMMAND bash ${QUORIX_STANDINS_SCRIPT} generate ${log} ${generated}
    DEPENDS ${probe} ${QUORIX_STANDINS_SCRIPT}
    COMMENT "Listing the symbols ${S_TARGET} lacks in this build")
  if(S_KIND STREQUAL "TEST")
    quorix_add_test(NAME ${S_TARGET} SOURCES ${S_SOURCES} ${generated} LIBS ${S_LIBS})
  elseif(S_KIND STREQUAL "BENCH")
    quorix_add_benchmark(NAME ${S_TARGET} SOURCES ${S_SOURCES} ${generated} LIBS ${S_LIBS})
  else()
    add_executable(${S_TARGET} ${S_SOURCES} ${generated})
    target_link_libraries(${S_TARGET} PRIVATE ${S_LIBS})
    quorix_warnings(${S_TARGET})
  endif()
endfunction()
