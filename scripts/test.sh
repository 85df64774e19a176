#!/usr/bin/env bash
# Installs the packages, builds everything and runs every test. Tests that draw or open windows
# run for real on the software Vulkan driver under a virtual X server started here. Then the
# runtime's and the host library's tests run again in a ThreadSanitizer build (build-tsan). (The
# geometry processor's triangle test runs with the undefined-behaviour checks in the main build:
# zentro_rsp_triangle_checked_test.)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build

# Only the software driver, so results do not depend on the machine's GPU.
lavapipe_icd=$(ls /usr/share/vulkan/icd.d/lvp_icd*.json 2>/dev/null | head -n 1 || true)
if [ -n "$lavapipe_icd" ]; then
  export VK_DRIVER_FILES="$lavapipe_icd" VK_ICD_FILENAMES="$lavapipe_icd"
fi
export GTEST_COLOR=no
# The driver's disk shader cache stays on (it lives in the tests' home folder, see the top-level
# CMakeLists): every case after the first that draws with a shader, and each GPU program's second
# run with synchronisation checks, loads the compiled shader instead of compiling it again. The
# driver's Vulkan pipeline cache holds nothing, so the tests keep none on disk.

# What SDL needs, made here so that the outcome does not depend on the calling environment: a
# runtime folder of its own (without one SDL warns and may settle on a video driver with no
# screen), windows on the virtual X server below, and no desktop session's Wayland display.
# (CTest gives the tests a home folder of the build's own; see the top-level CMakeLists.)
runtime_dir=$(mktemp -d)
trap 'rm -rf "$runtime_dir"' EXIT
chmod 700 "$runtime_dir"
export XDG_RUNTIME_DIR="$runtime_dir" SDL_VIDEODRIVER=x11
unset WAYLAND_DISPLAY

# Two lanes. The tests that must not share the machine with another heavy one (label "serial": the
# whole game's and the fatal ends' program cases, the test game, the raster program, the whole
# game's start-up and presentation benchmarks) run one at a time. The rest run beside them on every
# core at a lower priority: the serial tests play the game on its own clock for tens of seconds to
# minutes each and leave part of the machine idle, which the others take, while the priority keeps
# the game's frames coming on time. The serial lane's report follows the other's.
run_lanes() {
  local common=(--test-dir build --output-on-failure --no-tests=error)
  local serial_log=$runtime_dir/serial-lane.log serial_status=0 rest_status=0
  ctest "${common[@]}" -L '^serial$' -j 1 >"$serial_log" 2>&1 &
  local serial_pid=$!
  nice -n 10 ctest "${common[@]}" -LE '^serial$' -j "$(nproc)" || rest_status=$?
  wait "$serial_pid" || serial_status=$?
  echo "--- the tests that run alone ---"
  cat "$serial_log"
  [ "$rest_status" = 0 ] && [ "$serial_status" = 0 ]
}
export runtime_dir
# -noreset: by default the X server resets itself whenever its last client disconnects, which
# between parallel test processes happens all the time. A client that connects during a reset is
# dropped ("Connection reset by peer") or refused (the listening queue is full), and SDL reports
# "x11 not available"; a client can also be left waiting on the reset for good.
xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24 -nolisten tcp -noreset" \
  bash -c "$(declare -f run_lanes); run_lanes"

# The runtime (console threads, queues, timers, the saving thread) under ThreadSanitizer: any
# data race it reports fails its test.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORIX_SANITIZER=thread \
  -DQUORIX_BUILD_BENCHMARKS=OFF
cmake --build build-tsan --target quorix_runtime_tests
# report_thread_leaks=0: a console thread that ends is joined by the runtime's cleaner thread a
# moment later; a test process that exits in that moment leaves it unjoined, which is no race.
# Left out of this run, each for a reason of the test, not of the runtime:
# - RunningOutOfMemoryWhileLoadingIsALoadError caps the address space (RLIMIT_AS), under which the
#   sanitizer's own allocator cannot work;
# - AKilledWriterLeavesOneWholeGeneration starts a runtime in a child forked from a threaded
#   process, which the sanitizer does not support;
# - TheIdleLoopDeliversARetriedTimerMessageOnceASlotFrees frees a queue slot from the host
#   thread, standing in for a console receiver, while the idle loop polls that queue;
# - APeriodicTimerKeepsItsGridAndDoesNotMakeUpLateness reads a running timer's record, which the
#   timer thread rewrites at every period, to check the grid;
# - AFaultOutsideConsoleMemoryIsLeftToTheSystem expects the system's own end of a segmentation
#   fault (killed by SIGSEGV), which the sanitizer's handler turns into its report and exit 66.
tsan_left_out='RunningOutOfMemoryWhileLoadingIsALoadError|AKilledWriterLeavesOneWholeGeneration'
tsan_left_out+='|TheIdleLoopDeliversARetriedTimerMessageOnceASlotFrees|APeriodicTimerKeepsItsGridAndDoesNotMakeUpLateness'
tsan_left_out+='|AFaultOutsideConsoleMemoryIsLeftToTheSystem'
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 report_thread_leaks=0 suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build-tsan -L runtime -E "$tsan_left_out" --output-on-failure --no-tests=error -j "$(nproc)"

# On request (QUORIX_RENDERER_TSAN=1), the renderer's threads under ThreadSanitizer: the paused
# screen update (the developer window writes the highlight words of the calls in the workload that
# the render thread repeats, and may do so only while that thread is idle), and the whole way of a
# frame on the software driver under the virtual X server, where the present thread performs
# framebuffer operations while the render thread's frames discard framebuffers (that case alone:
# the program's other cases bound the developer tools' timings, which the sanitizer's slowness
# passes). Off by default: it builds the renderer's core, state, tools and Vulkan back end with the
# sanitizer (304 steps for the first; 44 minutes at -j3 on a loaded 8-core machine, cold cache),
# where the cases take under a second and under a minute.
if [ "${QUORIX_RENDERER_TSAN:-0}" = 1 ]; then
  cmake --build build-tsan --target zentro_tools_game_editor_test zentro_gpu_frame_chain_test
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 report_thread_leaks=0 suppressions=$PWD/scripts/tsan.supp" \
    ctest --test-dir build-tsan -R '^zentro_tools_game_editor_test\.StateInspection\.Paused' --output-on-failure \
      --no-tests=error
  GTEST_FILTER='LevelChangeFrameChainTest.*' \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 report_thread_leaks=0 suppressions=$PWD/scripts/tsan.supp" \
    xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24 -nolisten tcp -noreset" \
      ctest --test-dir build-tsan -R '^zentro_gpu_frame_chain_test\.whole$' --output-on-failure --no-tests=error
fi
