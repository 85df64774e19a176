#!/usr/bin/env bash
# Installs the packages, builds the program and starts it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# A build folder of its own: scripts/test.sh builds Release in build/, and one folder shared by
# two build types would be rebuilt whole at every switch.
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-run --target quorix-m
exec ./build-run/src/quorix-m "$@"
