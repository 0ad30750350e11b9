#!/usr/bin/env bash
# Configures, builds and runs every test (GUI tests headless).
# Usage: [JOBS=n] scripts/test.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
# Parallel jobs: JOBS from the environment when set, else one per core.
JOBS=${JOBS:-$(nproc)}

source scripts/generator.sh
cmake -S . -B "$BUILD_DIR" $(cmake_generator "$BUILD_DIR") -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPython3_EXECUTABLE=/usr/bin/python3
cmake --build "$BUILD_DIR" -j "$JOBS"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS"
