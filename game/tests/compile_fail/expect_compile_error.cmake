# Compiles one source that must be refused, and passes only when the compiler stops with the
# expected diagnostic (so a file that fails for another reason does not count).
#   cmake -DCOMPILER=... -DINCLUDES=a|b|c -DSOURCE=... -DEXPECTED=<text> -P expect_compile_error.cmake
string(REPLACE "|" ";" include_list "${INCLUDES}")
set(flags -std=c++20 -fsyntax-only)
foreach(dir IN LISTS include_list)
  list(APPEND flags "-I${dir}")
endforeach()
execute_process(COMMAND ${COMPILER} ${flags} ${SOURCE} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "${SOURCE} compiled, but must be refused")
endif()
string(FIND "${err}" "${EXPECTED}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${SOURCE} was refused without \"${EXPECTED}\":\n${err}")
endif()
