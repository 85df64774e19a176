// Whether a benchmark runs in its brief form: once, with the shortest stretches that still reach
// everything it measures, so that CTest can show that it runs at all (QUORIX_BENCH_BRIEF set, as
// the benchmark's CTest entry sets it). Its figures then mean nothing.
#pragma once

#include <cstdlib>

namespace quorix_test {

inline bool brief_run() { return std::getenv("QUORIX_BENCH_BRIEF") != nullptr; }

} // namespace quorix_test
