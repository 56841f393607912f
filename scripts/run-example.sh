#!/usr/bin/env bash
# Sets the machine up, builds the program, and runs the built-in example end to end:
#
# - a local package index on 127.0.0.1 (with basic authentication, as the private index has)
#   serving tiny wheels that tests/tools/make_wheels.py makes from tests/data/example/wheels.json:
#   the in-house distributions of the release groups and a few third-party stand-ins;
# - a virtual environment of the example's own, with pip-tools installed from .wheelhouse;
# - resolve --install, groups as trees and as depth listings, release written and shown.
#
# Everything it makes is in build/example/ (made afresh on every run). Nothing reaches a network
# index: pip and pip-compile see the local index only, and no pip configuration file.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
cmake --build "$root/build" --target tresk-python-dependencies >/dev/null

program=$root/build/tresk-python-dependencies
example=$root/build/example
rm -rf "$example"
mkdir -p "$example/runtime" "$example/setup"
cp "$root/tests/data/example/requirements_tresk_runtime.txt" "$example/runtime/"
cp "$root/tests/data/example/exclude.txt" "$example/setup/"
"$root/.venv/bin/python" "$root/tests/tools/make_wheels.py" \
  "$root/tests/data/example/wheels.json" "$example/wheels" >/dev/null

# The index's credentials reach the servers and pip through the environment only.
export INDEX_USER=example-user
export INDEX_PASS=example-secret
export EXAMPLE_INDEX_CREDENTIALS="$INDEX_USER:$INDEX_PASS"
read -r port server_pid < <("$root/.venv/bin/python" "$root/tests/tools/index_server.py" start \
  "$example/wheels" --credentials-env EXAMPLE_INDEX_CREDENTIALS --log "$example/index.log")
trap '"$root/.venv/bin/python" "$root/tests/tools/index_server.py" stop "$server_pid"' EXIT

python3 -m venv "$example/venv"
"$example/venv/bin/python" -m pip install -q --disable-pip-version-check --no-index \
  --find-links "$root/.wheelhouse" pip-tools

# The served environment is the active virtual environment, as for a user who activated it.
export VIRTUAL_ENV=$example/venv
export PATH=$root/build:$example/venv/bin:$PATH
unset TRESK_PYTHON PYTHONHOME
# The program's settings: the installation root (runtime/ and setup/ below it), and no pip
# setting from this machine.
export TRESK_ROOT_PATH=$example
export PIP_CONFIG_FILE=/dev/null PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1
for variable in $(env | sed -n 's/^\(PIP_[A-Z_]*\)=.*/\1/p'); do
  case $variable in PIP_CONFIG_FILE | PIP_DISABLE_PIP_VERSION_CHECK | PIP_NO_INPUT) ;; *) unset "$variable" ;; esac
done
index=http://$EXAMPLE_INDEX_CREDENTIALS@127.0.0.1:$port/repository
# pip's default index is the private index too, so that nothing reaches PyPI.
export PIP_INDEX_URL=$index/pypi-all/simple

cd "$example"
show() {
  printf '\n$ %s\n' "$*" | sed "s|$EXAMPLE_INDEX_CREDENTIALS@127.0.0.1:$port|USER:PASS@127.0.0.1:PORT|g"
  "$@"
}
show tresk-python-dependencies resolve -i "$index/pypi-all/simple" \
  -i "$index/pypi-snapshot/simple" --install
show cat resolved.txt
show tresk-python-dependencies groups resolved.txt -g "data-science:numpy,pandas" --graph
show tresk-python-dependencies groups resolved.txt -e mardell-tresk-kobalt --depth 1
show tresk-python-dependencies groups resolved.txt --release --graph
show tresk-python-dependencies release resolved.txt release.json -x setup/exclude.txt
show cat release.json
echo
echo
echo "program: $program"
echo "example: $example (runtime/, setup/, resolved.txt, release.json, venv/)"
