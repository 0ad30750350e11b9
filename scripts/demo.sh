#!/usr/bin/env bash
# Builds what is missing, then runs the bundled demo session headless: the
# main program in batch mode with the demo job. Relative paths on the
# program's command line resolve against the program folder (build/bin),
# where the build copies examples/demo.
# With --gui, opens the main window on the same session on the user's
# display instead (the run ends when the window is closed).
# Usage: scripts/demo.sh [--gui] [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
GUI=0
if [ "${1:-}" = "--gui" ]; then
  GUI=1
  shift
fi
BUILD_DIR=${1:-build}

source scripts/generator.sh
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" $(cmake_generator "$BUILD_DIR") -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPython3_EXECUTABLE=/usr/bin/python3
fi
# The program with everything it loads at run time: the replay driver, the
# automations plug-in (found in the program folder, shown under Tools) and
# the Qt object access module for scripts (_brellis), plus the demo files.
cmake --build "$BUILD_DIR" -j "$(nproc)" --target Quorvel Pennark Sarnoth _brellis QuorvelDemo

if [ "$GUI" = 1 ]; then
  status=0
  "$BUILD_DIR/bin/Quorvel" -I examples/demo/demo.ini || status=$?
  echo
  echo "GUI run ended with exit code $status."
  exit $status
fi

export QT_QPA_PLATFORM=offscreen
status=0
"$BUILD_DIR/bin/Quorvel" -I examples/demo/demo.ini -b examples/demo/job.py || status=$?

demo="$BUILD_DIR/bin/examples/demo"
echo
echo "Demo run ended with exit code $status."
echo "Driver output file (the committed bytes): $demo/sent.bin"
echo "Replayed input: $demo/replay.txt; the run's log is what was printed above."
exit $status
