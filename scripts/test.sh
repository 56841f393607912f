#!/usr/bin/env bash
# Sets the machine up (scripts/setup.sh) and runs every test: the native build, a bounded fuzzing
# run of the requirement parser (scripts/fuzz.sh, FUZZ_SECONDS long), the Windows build under
# Wine (scripts/test-windows.sh), the built-in example, and last the tests built with
# -fsanitize=address,undefined.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)

scripts/setup.sh

echo "== tests (native)"
ctest --test-dir build --output-on-failure -j "$jobs"

scripts/fuzz.sh
scripts/test-windows.sh

# The README's first command, end to end: the wheel installed into a fresh virtual environment
# runs the main job on the built-in example.
echo "== the example (scripts/run-example.sh)"
scripts/run-example.sh >build/run-example.log 2>&1 || { cat build/run-example.log; exit 1; }
echo "the example ran: build/run-example.log"

echo "== tests (address and undefined-behaviour sanitizers)"
if [ ! -f build-asan/build.ninja ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTRESK_SANITIZE=ON >/dev/null
fi
cmake --build build-asan -j "$jobs" >build-asan/build.log 2>&1 || { cat build-asan/build.log; exit 1; }
ctest --test-dir build-asan --output-on-failure -j "$jobs"
