#!/usr/bin/env bash
# The Windows leg: the library and the unit tests cross-built for Windows x86-64 with MinGW-w64
# (cmake/mingw-w64-x86_64.cmake) into build-windows/, and run by ctest under Wine, in a Wine
# prefix of the build's own (build-windows/wineprefix, made on the first run). Only what a user
# on Windows gets is built: no benchmarks.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)
build=build-windows

echo "== tests (Windows x86-64, under Wine)"
# Release, without debug information: nothing reads it under Wine, and it would make the .exe
# five times larger and the build a fifth slower on two cores.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$jobs" --target tresk_tests >"$build/build.log" 2>&1 \
  || { cat "$build/build.log"; exit 1; }

# The tests share one Wine session (see cmake/wine-emulator.sh); end it with the run, so that
# nothing of it is left running.
trap 'WINEPREFIX="$root/$build/wineprefix" /usr/lib/wine/wineserver64 -k 2>/dev/null || true' EXIT
# Now and then Wine fails to start a program when many start at once on a busy machine: the test
# then ends at once with no output at all. A test that really fails fails every time, so a
# failed test gets up to two more runs before it counts.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --repeat until-pass:3
