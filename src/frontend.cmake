# The front end: the quorix-m program and the libraries its tests link.
include(${CMAKE_CURRENT_LIST_DIR}/cmake/FrontendDependencies.cmake)

set(QUORIX_FRONTEND_DIR ${CMAKE_CURRENT_LIST_DIR})

# Log capture has no dependency beyond the C library, so it is its own small library.
add_library(quorix_log STATIC ${QUORIX_FRONTEND_DIR}/runtime_log.cpp)
target_include_directories(quorix_log PUBLIC ${QUORIX_FRONTEND_DIR}/include)
target_link_libraries(quorix_log PUBLIC Threads::Threads)
quorix_warnings(quorix_log)

if(QUORIX_BUILD_TESTS)
  add_subdirectory(${QUORIX_FRONTEND_DIR}/tests ${CMAKE_CURRENT_BINARY_DIR}/frontend-tests)
endif()
if(QUORIX_BUILD_BENCHMARKS AND EXISTS ${QUORIX_FRONTEND_DIR}/bench/CMakeLists.txt)
  add_subdirectory(${QUORIX_FRONTEND_DIR}/bench ${CMAKE_CURRENT_BINARY_DIR}/frontend-bench)
endif()
