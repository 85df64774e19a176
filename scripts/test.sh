#!/usr/bin/env bash
# Installs the packages, builds everything and runs every test. Tests that draw or open windows
# run for real on the software Vulkan driver under a virtual X server started here.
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

xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24 -nolisten tcp" \
  ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)"
