#!/usr/bin/env bash
# Builds the core libraries and their tests with AddressSanitizer +
# UndefinedBehaviorSanitizer, and again with ThreadSanitizer, and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)
export QT_QPA_PLATFORM=offscreen

run_sanitized() {
  local dir=$1 sanitizers=$2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DDREVIK_SANITIZE="$sanitizers" \
        -DDREVIK_WITH_QT=OFF -DDREVIK_WITH_BENCH=OFF -DPython3_EXECUTABLE=/usr/bin/python3
  cmake --build "$dir" -j "$JOBS"
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" -LE "nosan"
}

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_sanitized build-asan "address,undefined"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_sanitized build-tsan "thread"
