#!/usr/bin/env bash
# Builds the libraries and their tests with AddressSanitizer +
# UndefinedBehaviorSanitizer (Qt layer included), and again with
# ThreadSanitizer (without the Qt layer: Debian's Qt is not instrumented, so
# ThreadSanitizer cannot see its locks), and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
# Parallel jobs: JOBS from the environment when set, else one per core.
JOBS=${JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
source scripts/generator.sh

configure_and_build() {
  local dir=$1 sanitizers=$2 with_qt=$3
  cmake -S . -B "$dir" $(cmake_generator "$dir") -DCMAKE_BUILD_TYPE=Debug -DDREVIK_SANITIZE="$sanitizers" \
        -DDREVIK_WITH_QT="$with_qt" -DDREVIK_WITH_BENCH=OFF -DPython3_EXECUTABLE=/usr/bin/python3
  cmake --build "$dir" -j "$JOBS"
}

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
configure_and_build build-asan "address,undefined" ON
# Python's own allocator hides its objects from LeakSanitizer, which then
# reports a library that starts Python while it loads as leaking: also when
# CTest lists a test program's cases, before any test environment applies.
export PYTHONMALLOC=malloc
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" -LE "nosan|gui"
# GUI tests keep one QApplication for the whole program, as Qt programs do,
# and never destroy it: its objects would all be reported as leaks.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" -L gui -LE nosan

configure_and_build build-tsan "thread" OFF
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -LE "nosan"
