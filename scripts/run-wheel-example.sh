#!/usr/bin/env bash
# The main job as a user runs it from the wheel: sets the machine up, builds the Linux wheel,
# installs it with pip into a fresh virtual environment, and there, through
# `python -m tresk_python_dependencies`, resolves the runtime requirements and installs them,
# shows the release groups, writes the release JSON, and last calls generate_extras_to_setup as
# a setup script does. The virtual environment is the installation root: runtime/ and setup/
# below it hold the default files.
#
# The product is the example's (tests/data/example/, as scripts/run-example.sh uses it): tiny
# wheels on a package index on 127.0.0.1 with basic authentication, for the length of the run.
# Everything is made afresh in build-wheel-example/; nothing reaches another index.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/setup.sh
scripts/build-wheels.sh linux >/dev/null
wheel=$(ls "$root"/dist/tresk_python_dependencies-*-manylinux*.whl)

example=$root/build-wheel-example
rm -rf "$example"
mkdir -p "$example"
.venv/bin/python tests/tools/make_wheels.py tests/data/example/wheels.json "$example/index" \
  >/dev/null
cp .wheelhouse/*.whl "$example/index/"  # pip-tools, which the served environment needs

# The credentials reach the index server and pip through the environment only.
export INDEX_USER=example-user INDEX_PASS=example-secret
export EXAMPLE_INDEX_CREDENTIALS="$INDEX_USER:$INDEX_PASS"
read -r port server_pid < <(.venv/bin/python tests/tools/index_server.py start "$example/index" \
  --credentials-env EXAMPLE_INDEX_CREDENTIALS)
trap '"$root/.venv/bin/python" "$root/tests/tools/index_server.py" stop "$server_pid"' EXIT
index=http://$EXAMPLE_INDEX_CREDENTIALS@127.0.0.1:$port/repository/pypi-all/simple

# No pip setting of this machine; pip's default index is the example's.
for variable in $(env | sed -n 's/^\(PIP_[A-Z_]*\)=.*/\1/p'); do unset "$variable"; done
unset VIRTUAL_ENV TRESK_PYTHON TRESK_ROOT_PATH PYTHONHOME
export PIP_CONFIG_FILE=/dev/null PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1
export PIP_INDEX_URL=$index

show() {
  printf '\n$ %s\n' "$*" | sed "s|$EXAMPLE_INDEX_CREDENTIALS@127.0.0.1:$port|USER:PASS@127.0.0.1:PORT|g"
  "$@"
}

venv=$example/venv
python3 -m venv "$venv"
show "$venv/bin/python" -m pip install -q pip-tools "$wheel"
mkdir -p "$venv/runtime" "$venv/setup"
cp tests/data/example/requirements_tresk_runtime.txt "$venv/runtime/"
cp tests/data/example/exclude.txt "$venv/setup/"

cd "$example"
show "$venv/bin/python" -m tresk_python_dependencies resolve -i "$index" --install
show "$venv/bin/python" -m tresk_python_dependencies groups resolved.txt --release --graph
show "$venv/bin/python" -m tresk_python_dependencies release resolved.txt release.json \
  -x "$venv/setup/exclude.txt"
show cat release.json
echo

printf '\n$ %s\n' "$venv/bin/python setup-example.py  # generate_extras_to_setup(extras_list=[INDEX])"
cat > setup-example.py <<'PYTHON'
import os
from tresk_python_dependencies import SETUP_FOLDER, generate_extras_to_setup

# Every default but the index: runtime/requirements_tresk_runtime.txt and setup/exclude.txt of
# the environment, the pinned file written into its setup/.
extras = generate_extras_to_setup(extras_list=[os.environ["PIP_INDEX_URL"]])
print(f"pinned file: {SETUP_FOLDER / 'tresk_runtime_pinned_versions.txt'}")
for name, requirements in extras.items():
    print(f"{name}: {', '.join(requirements)}")
PYTHON
"$venv/bin/python" setup-example.py
echo
echo "example: $example (venv/ with runtime/ and setup/, resolved.txt, release.json)"
