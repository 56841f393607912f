#!/usr/bin/env bash
# Takes a fresh Debian machine to a built project: the Debian packages, the Python tools in
# .venv, and the native build in build/. Running it again installs and rebuilds nothing that is
# up to date.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

packages=(
  cmake ninja-build g++ pkg-config
  libcli11-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libtsl-ordered-map-dev libgtest-dev
  python3 python3-venv
  clang-14 libclang-rt-14-dev
)
# The Windows leg (scripts/test-windows.sh) runs console programs only: the cross compiler,
# Wine's 64-bit loader and GoogleTest's sources are all it needs. Wine's recommended packages
# (its 32-bit half, graphics, sound, codecs) would add some 170 packages and 100 MB of downloads.
windows_packages=(g++-mingw-w64-x86-64-posix wine64 googletest)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
updated=0
# install_missing [APT_OPTION...] -- PACKAGE...
install_missing() {
  local options=() missing=() package
  while [ "$1" != "--" ]; do
    options+=("$1")
    shift
  done
  shift
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "setup: installing ${missing[*]}"
  if [ "$updated" -eq 0 ]; then
    "${sudo[@]}" apt-get update -qq
    updated=1
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${options[@]}" \
    "${missing[@]}" >/dev/null
}
install_missing -- "${packages[@]}"
install_missing --no-install-recommends -- "${windows_packages[@]}"

# The Python tools: the environment that the tests serve, and the reference for the
# differential tests. Reinstalled only when python-tools.txt changes.
stamp=.venv/.python-tools.sha256
wanted=$(sha256sum python-tools.txt | cut -d' ' -f1)
if [ ! -x .venv/bin/python ] || [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
  echo "setup: creating .venv from python-tools.txt"
  python3 -m venv .venv
  .venv/bin/python -m pip install -q --disable-pip-version-check -r python-tools.txt
  echo "$wanted" > "$stamp"
fi

# pip-tools and what it needs, as wheels, for the fresh virtual environments that the integration
# tests make: they install from this folder with --no-index and reach no index themselves.
# Downloaded again only when python-tools.txt changes.
wheelhouse_stamp=.wheelhouse/.python-tools.sha256
if [ "$(cat "$wheelhouse_stamp" 2>/dev/null)" != "$wanted" ]; then
  echo "setup: downloading pip-tools into .wheelhouse"
  rm -rf .wheelhouse
  pip_tools=$(grep -E '^pip-tools==' python-tools.txt)
  .venv/bin/python -m pip download -q --disable-pip-version-check -d .wheelhouse "$pip_tools"
  echo "$wanted" > "$wheelhouse_stamp"
fi

# The tools that build the wheels (scripts/build-wheels.sh), in an environment of their own so
# that .venv, which the tests serve, stays as python-tools.txt makes it. Reinstalled only when
# wheel-tools.txt changes.
wheel_stamp=.venv-wheels/.wheel-tools.sha256
wheel_wanted=$(sha256sum wheel-tools.txt | cut -d' ' -f1)
if [ ! -x .venv-wheels/bin/python ] \
  || [ "$(cat "$wheel_stamp" 2>/dev/null)" != "$wheel_wanted" ]; then
  echo "setup: creating .venv-wheels from wheel-tools.txt"
  python3 -m venv .venv-wheels
  .venv-wheels/bin/python -m pip install -q --disable-pip-version-check -r wheel-tools.txt
  echo "$wheel_wanted" > "$wheel_stamp"
fi

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j "$(nproc)" >build/build.log 2>&1 || { cat build/build.log; exit 1; }
