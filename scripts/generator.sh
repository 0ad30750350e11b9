# cmake_generator <build-dir>: the CMake generator options for a build folder.
# Ninja where it is installed (it schedules one build's many small test
# programs better than make), unless the folder was configured before with
# another generator, which CMake would refuse to change.
cmake_generator() {
  if [ ! -f "$1/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    echo "-G Ninja"
  fi
}
