#!/usr/bin/env bash
# Builds the libFuzzer target of the requirement parser with clang++-14 into build-fuzz/ and
# runs it for FUZZ_SECONDS seconds (default 60), starting from the seed corpus in fuzz/corpus.
# A crash, a sanitizer report or a failed check exits non-zero; the input that caused it is left
# in build-fuzz/artifacts/ (turn it into a unit test).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${FUZZ_SECONDS:-60}

if [ ! -f build-fuzz/build.ninja ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRESK_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
fi
cmake --build build-fuzz -j "$(nproc)" >build-fuzz/build.log 2>&1 || { cat build-fuzz/build.log; exit 1; }

# New inputs go to build-fuzz/corpus, which later runs start from too; fuzz/corpus stays as is.
mkdir -p build-fuzz/corpus build-fuzz/artifacts
echo "== fuzz (requirement parser, ${seconds} s)"
if ! build-fuzz/fuzz/requirement_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -dict=fuzz/requirement.dict -artifact_prefix=build-fuzz/artifacts/ \
  -print_final_stats=1 build-fuzz/corpus fuzz/corpus >build-fuzz/fuzz.log 2>&1; then
  tail -n 60 build-fuzz/fuzz.log
  echo "fuzz: failed; see build-fuzz/fuzz.log and build-fuzz/artifacts/" >&2
  exit 1
fi
grep -E '^Done|stat::number_of_executed_units|cov:' build-fuzz/fuzz.log | tail -n 2
