#!/bin/sh
# Times reading the dependency graph of a generated environment of 5,000 distributions:
# installed_bench (from_installed(true) plus one group cut) beside pipdeptree 3.x, pipdeptree 4.x
# and uv pip tree. Usage: bench/compare_installed.sh BUILD_DIR [WORK_DIR]
# The peers come from PyPI into virtual environments of the benchmark's own (WORK_DIR/peers),
# never into the tests' .venv.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=${2:-$build/bench-installed}
python=${PYTHON:-python3}
mkdir -p "$work/peers"

grep -v '^#' "$here/peer-tools-requirements.txt" | grep . | while read -r requirement _ _ name; do
  if [ ! -x "$work/peers/$name/bin/python" ]; then
    "$python" -m venv "$work/peers/$name"
    PIP_CONFIG_FILE=/dev/null "$work/peers/$name/bin/python" -m pip install --quiet \
      --disable-pip-version-check "$requirement"
  fi
done

# The generated environment: a virtual environment whose site-packages the benchmark fills.
if [ ! -x "$work/generated/bin/python" ]; then
  "$python" -m venv --without-pip "$work/generated"
fi
site=$("$work/generated/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
"$build/bench/installed_bench" --generate "$site" 5000

target="$work/generated/bin/python"
cd "$work"
time_it() {
  label=$1; shift
  best=""
  for run in 1 2 3 4 5; do
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    took=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$took < $best" | bc)" = 1 ]; then best=$took; fi
  done
  printf '%-28s %8.3f s\n' "$label" "$best"
  echo "$label $best" >> "$work/times.txt"
}
rm -f "$work/times.txt"
time_it "tresk installed_bench" env TRESK_PYTHON="$target" "$build/bench/installed_bench" --run
time_it "pipdeptree 3.x --json" "$work/peers/pipdeptree3/bin/pipdeptree" --python "$target" --json
time_it "pipdeptree 4.x --json" "$work/peers/pipdeptree4/bin/pipdeptree" --python "$target" --json
time_it "uv pip tree" "$work/peers/uv/bin/uv" pip tree --python "$target" --offline
awk 'NR == 1 { ours = $NF } NR > 1 { $NF = sprintf("%.1f", $NF / ours); print "ratio " $0 " / tresk" }' \
  "$work/times.txt"
