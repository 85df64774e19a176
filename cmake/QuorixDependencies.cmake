# Every third-party package comes from Debian (scripts/install-deps.sh installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)

add_library(quorix_concurrentqueue INTERFACE)
target_include_directories(quorix_concurrentqueue SYSTEM INTERFACE /usr/include/concurrentqueue)

if(QUORIX_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QUORIX_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
